// The seam between the device operations and a front end: what the operations see of the
// window. A front end (the Qt window, the command line, the tests' views) implements
// DeviceView; device/Device.h has the operations that use it.
#pragma once

#include <functional>
#include <string>

#include "device/ProgramStage.h"

// The window's fields the operations read and write.
enum class Field {
  Edit1,  // identity and version of the device (read-only)
  Edit2,  // path of the firmware file
  Edit3,  // status line and device replies (read-only)
  Edit4,  // free command text
};

// What the operations see of the window. Texts cross this interface as UTF-8.
class DeviceView {
 public:
  virtual ~DeviceView() = default;

  virtual int SelectedPort() const = 0;  // list index of the open port, -1 for none
  virtual std::string Text(Field field) const = 0;
  virtual void SetText(Field field, const std::string& text) = 0;
  virtual void SetProgressMaximum(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // A frame or the EOT has just gone out and its answer is not read yet: the line is busy
  // carrying it for some 11 ms, and nothing can come back before. A front end's slow work
  // (drawing the bar) belongs here, not in SetProgressPosition, which is told between an
  // ACK and the next frame, where every moment is lost to the line.
  virtual void FrameSent() {}
  // The Program sequence has just entered a stage and shown its text on the status line.
  // A window has the text already; front ends that report stages on their own take this.
  virtual void StageEntered(ProgramStage) {}
  // Timer1: disable, set the interval, enable. While enabled it calls the handler given to
  // SetTimer1Handler every interval; it runs only while events are processed.
  virtual void StartTimer1(int intervalMs) = 0;
  virtual void SetTimer1Handler(std::function<void()> handler) = 0;
  // Handles all pending window events, then returns.
  virtual void ProcessMessages() = 0;
  // True once the user has asked to close the window.
  virtual bool Closing() const = 0;
  // Locks (or frees) the controls that could start another operation or change the port.
  virtual void LockControls(bool locked) = 0;
};
