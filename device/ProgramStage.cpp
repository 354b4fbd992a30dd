#include "device/ProgramStage.h"

const char* ProgramStageText(ProgramStage stage) {
  switch (stage) {
    case ProgramStage::Erasing:
      return "Erasing - wait";
    case ProgramStage::EraseConfirmed:
      return "Erase OK";
    case ProgramStage::Transferring:
      return "Programming...";
    case ProgramStage::Done:
      return "Programming done";
  }
  return "";
}

const char* ProgramStageName(ProgramStage stage) {
  switch (stage) {
    case ProgramStage::Erasing:
      return "erasing";
    case ProgramStage::EraseConfirmed:
      return "erase-ok";
    case ProgramStage::Transferring:
      return "programming";
    case ProgramStage::Done:
      return "done";
  }
  return "";
}
