// A drag over the window in Qt's terms: what its data carries, for the drop rule of
// ui/form/DroppedFile.h, and its events answered as Form1Behaviour decides.
#pragma once

class Form1Behaviour;
class QEvent;

// Takes the drag and drop events meant for Edit2 or the window: a drag is accepted, and a
// drop puts the path into Edit2, only for a drag Form1Behaviour takes; anything else is
// refused and leaves Edit2 as it is. Returns whether the event was one of these (and is
// therefore handled).
bool TakeFileDrop(QEvent& event, Form1Behaviour& form);
