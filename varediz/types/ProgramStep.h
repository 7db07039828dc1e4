#pragma once

#include "varediz/types/Enums.h"
#include "varediz/types/RulePriorityRange.h"

namespace PolicyMap {

/// What in-place programming does with one stretch of rules.
struct ProgramStep {
  StepOperation op = StepOperation::add;
  /// Where the rules lie after the step.
  RulePriorityRange priority{};
  /// Where they lay before a move.
  RulePriorityRange origPriority{};
  /// What the hardware helper reported of a move.
  HwPriorityShift shift = HwPriorityShift::shiftUnknown;

  /// "ADD 30-34" or "MOVE shiftNone 10-12 -> 20-22".
  Selto::String toString() const;
  Selto::String strDesc() const { return toString(); }

  SELTO_FIELDS(ProgramStep, op, priority, origPriority, shift);
};

/// Names by which a platform may tell its own steps apart. The programmers queue plain ones.
struct AddRules : ProgramStep {
  SELTO_FIELDS(AddRules, op, priority, origPriority, shift);
};

struct MoveRules : ProgramStep {
  SELTO_FIELDS(MoveRules, op, priority, origPriority, shift);
};

/// The hardware helper's answer to a move.
struct ProgramResult {
  /// Empty on success.
  Selto::String error{};
  /// `shiftUnknown` on failure.
  HwPriorityShift shift = HwPriorityShift::shiftUnknown;

  explicit operator bool() const { return *this != ProgramResult(); }

  SELTO_FIELDS(ProgramResult, error, shift);
};

}  // namespace PolicyMap
