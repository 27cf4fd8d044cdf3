/*
 * Stands in for the real tray library: the system copies the picture, title and menu items of the
 * spec into a shared record, and the tray it hands back writes later changes, notes and start and
 * stop marks into the same record. Both hold that record through a shared pointer, so a test can
 * read it even after the tray is destroyed. A test sets notes_fail in it beforehand to make
 * notifications fail.
 */
#pragma once
// A tray library that shows nothing: it records what the icon was given, so a test can say what
// a person would see.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/tray/tray_native.h"

namespace desktop::testing {

struct FakeTrayState {
  std::mutex lock;
  std::filesystem::path picture;
  std::string title;
  int rebuilds = 0;
  bool started = false;
  bool stopped = false;
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<tray::NativeItem> items;
  bool notes_fail = false;
};

class FakeTray : public tray::NativeTray {
 public:
  explicit FakeTray(std::shared_ptr<FakeTrayState> state) : state_(std::move(state)) {}
  void set_picture(const std::filesystem::path& png) override {
    std::lock_guard hold(state_->lock);
    state_->picture = png;
  }
  void set_title(const std::string& title) override {
    std::lock_guard hold(state_->lock);
    state_->title = title;
  }
  void rebuild_menu() override {
    std::lock_guard hold(state_->lock);
    ++state_->rebuilds;
  }
  void start() override { state_->started = true; }
  void stop() override { state_->stopped = true; }
  bool notify(const std::string& title, const std::string& body) override {
    std::lock_guard hold(state_->lock);
    // A refusal is raised before the note is kept, so notes holds just those that went through; on
    // failure this method throws and does not return false.
    if (state_->notes_fail) throw std::runtime_error("no notification server");
    state_->notes.emplace_back(title, body);
    return true;
  }

 private:
  std::shared_ptr<FakeTrayState> state_;
};

class FakeTraySystem : public tray::TraySystem {
 public:
  std::shared_ptr<FakeTrayState> state = std::make_shared<FakeTrayState>();
  std::string version() override { return "fake 1"; }
  std::unique_ptr<tray::NativeTray> create(tray::NativeSpec spec) override {
    {
      std::lock_guard hold(state->lock);
      state->picture = spec.picture;
      state->title = spec.title;
      state->items = std::move(spec.items);
    }
    return std::make_unique<FakeTray>(state);
  }
};

}  // namespace desktop::testing
