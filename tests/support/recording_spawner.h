#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/process.h"

namespace ketrona::testing {

// A child that exists only in memory. By default it has already exited with status 0.
class FakeChild final : public ChildProcess {
 public:
  enum class Behaviour { kExits, kHangs };
  FakeChild(Behaviour behaviour, int exit_status) : behaviour_(behaviour), status_(exit_status) {}

  [[nodiscard]] bool running() const override;
  int wait() override;
  // A hanging child reports the deadline as passed at once (no real waiting) and remembers it.
  bool wait_for(std::chrono::milliseconds deadline) override;
  void terminate() override;
  void kill() override;

  // Ends a hanging child as if it had exited by itself.
  void finish(int status = 0);
  [[nodiscard]] bool terminated() const;
  [[nodiscard]] bool killed() const;
  [[nodiscard]] std::chrono::milliseconds last_deadline() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  Behaviour behaviour_;
  int status_;
  bool terminated_ = false;
  bool killed_ = false;
  std::chrono::milliseconds last_deadline_{0};
};

// Records every request and plays scripted children, keyed by argv[0].
class RecordingSpawner final : public Spawner {
 public:
  std::shared_ptr<ChildProcess> start(const SpawnRequest& request) override;

  void fail_to_start(const std::string& program);
  void hang(const std::string& program);
  void exit_with(const std::string& program, int status);

  [[nodiscard]] std::vector<SpawnRequest> requests() const;
  [[nodiscard]] std::vector<std::vector<std::string>> argvs() const;
  [[nodiscard]] std::vector<std::shared_ptr<FakeChild>> children() const;

 private:
  struct Script {
    bool fails = false;
    FakeChild::Behaviour behaviour = FakeChild::Behaviour::kExits;
    int status = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<SpawnRequest> requests_;
  std::vector<std::shared_ptr<FakeChild>> children_;
};

}  // namespace ketrona::testing
