/*
 * Renders a programming step as one line of text, with both ends of each range.
 */
#include "varediz/types/ProgramStep.h"

namespace PolicyMap {

Selto::String ProgramStep::toString() const {
  switch (op) {
    case StepOperation::add:
      return Selto::format("ADD {}-{}", priority.start, priority.end);
    case StepOperation::move:
      return Selto::format("MOVE {} {}-{} -> {}-{}", shift, origPriority.start, origPriority.end, priority.start,
                           priority.end);
  }
  // Reached when op is neither value above; the text is empty.
  return {};
}

}  // namespace PolicyMap
