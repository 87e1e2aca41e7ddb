#include "support/recording_spawner.h"

namespace ketrona::testing {

bool FakeChild::running() const {
  std::lock_guard lock(mutex_);
  return behaviour_ == Behaviour::kHangs;
}

int FakeChild::wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return behaviour_ == Behaviour::kExits; });
  return status_;
}

bool FakeChild::wait_for(std::chrono::milliseconds deadline) {
  std::lock_guard lock(mutex_);
  last_deadline_ = deadline;
  return behaviour_ == Behaviour::kExits;
}

void FakeChild::terminate() {
  {
    std::lock_guard lock(mutex_);
    if (behaviour_ == Behaviour::kExits) return;
    terminated_ = true;
  }
  finish(128 + 15);
}

void FakeChild::kill() {
  {
    std::lock_guard lock(mutex_);
    if (behaviour_ == Behaviour::kExits) return;
    killed_ = true;
  }
  finish(128 + 9);
}

void FakeChild::finish(int status) {
  std::lock_guard lock(mutex_);
  behaviour_ = Behaviour::kExits;
  status_ = status;
  ended_.notify_all();
}

bool FakeChild::terminated() const {
  std::lock_guard lock(mutex_);
  return terminated_;
}

bool FakeChild::killed() const {
  std::lock_guard lock(mutex_);
  return killed_;
}

std::chrono::milliseconds FakeChild::last_deadline() const {
  std::lock_guard lock(mutex_);
  return last_deadline_;
}

std::shared_ptr<ChildProcess> RecordingSpawner::start(const SpawnRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  const auto script = scripts_.find(request.argv.empty() ? std::string() : request.argv.front());
  const Script chosen = script != scripts_.end() ? script->second : Script{};
  if (chosen.fails) throw SpawnError("cannot start " + request.argv.front());
  auto child = std::make_shared<FakeChild>(chosen.behaviour, chosen.status);
  children_.push_back(child);
  return child;
}

void RecordingSpawner::fail_to_start(const std::string& program) {
  std::lock_guard lock(mutex_);
  scripts_[program].fails = true;
}

void RecordingSpawner::hang(const std::string& program) {
  std::lock_guard lock(mutex_);
  scripts_[program].behaviour = FakeChild::Behaviour::kHangs;
}

void RecordingSpawner::exit_with(const std::string& program, int status) {
  std::lock_guard lock(mutex_);
  scripts_[program].status = status;
}

std::vector<SpawnRequest> RecordingSpawner::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::vector<std::string>> RecordingSpawner::argvs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<std::string>> out;
  for (const auto& r : requests_) out.push_back(r.argv);
  return out;
}

std::vector<std::shared_ptr<FakeChild>> RecordingSpawner::children() const {
  std::lock_guard lock(mutex_);
  return children_;
}

}  // namespace ketrona::testing
