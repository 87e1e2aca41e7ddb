#pragma once

#include <functional>

namespace ketrona {

// While one lives, an exit() that anyone calls runs `instead` on the calling thread before any exit
// handler or static destructor. `instead` must end the process itself (_exit): the launcher's detached
// threads still run, and nothing they use may be destroyed under them. Toolkits end the process so
// when they lose their display (Qt's xcb plugin calls exit(1)); this turns that into the launcher's
// own ending. One at a time, made and destroyed on one thread; with an empty `instead` it does nothing.
class ExitDiversion {
 public:
  explicit ExitDiversion(std::function<void()> instead);
  ~ExitDiversion();
  ExitDiversion(const ExitDiversion&) = delete;
  ExitDiversion& operator=(const ExitDiversion&) = delete;

 private:
  std::function<void()> instead_;
};

}  // namespace ketrona
