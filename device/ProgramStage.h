// The stages the Program button's sequence passes through on a good run, each with the
// status text the window shows on entering it. Front ends are told the stage itself, so
// none has to recognise a stage by its wording.
#pragma once

enum class ProgramStage {
  Erasing,         // "Erasing - wait": the erase command is about to go out
  EraseConfirmed,  // "Erase OK"
  Transferring,    // "Programming...": the blocks are about to go out
  Done,            // "Programming done": the device acknowledged the end
};

// The status line's text for the stage.
const char* ProgramStageText(ProgramStage stage);
// A short stable name for machine-readable output: "erasing", "erase-ok", "programming",
// "done".
const char* ProgramStageName(ProgramStage stage);
