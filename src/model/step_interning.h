// Interning of the step paths a reader builds: while a StepInterning lives, every path this
// thread builds from a list of entries shares one table of names and type lists, and a list of
// steps equal to one built before shares that list (a violation's cycle and its dependency's,
// read back from a saved result, hold one list).
#pragma once

#include <memory>

namespace aw::model {

class StepInterning {
 public:
  StepInterning();
  ~StepInterning();
  StepInterning(const StepInterning&) = delete;
  StepInterning& operator=(const StepInterning&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
  StepInterning* previous_;
};

}  // namespace aw::model
