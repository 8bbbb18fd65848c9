/*
 * Words a script's end: the time taken for a success, the reason otherwise.
 */
#include "app/terminal_script.h"

#include <cstdio>

std::string ScriptEndText(const std::string& name, const ScriptOutcome& outcome) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", outcome.seconds);
  switch (outcome.result) {
    case ScriptResult::kOk:
      return "script " + name + ": ok in " + seconds;
    case ScriptResult::kFailed:
      return "script " + name + " failed: " + outcome.reason;
    case ScriptResult::kCancelled:
      // The reason reads on from the name, as in "stopped by Esc", so no colon stands between.
      return "script " + name + " " + outcome.reason;
  }
  return {};
}
