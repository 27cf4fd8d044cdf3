#pragma once
// A window library without a screen, for the window program's tests: its loop runs posted work
// on the thread that runs it, its window records what was asked of it, and its dialogs answer
// from a queue the test fills. Closes and bridge calls are raised as the real window raises them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/window/web_window.h"

namespace desktop::testing {

class HeadlessSystem;

// What the headless window saw, shared with replies that may outlive the window.
struct HeadlessRecord {
  std::mutex lock;
  std::condition_variable changed;
  bool visible = false;
  bool destroyed = false;
  int shows = 0;
  int hides = 0;
  std::vector<std::string> scripts;
  std::vector<std::string> answers;
  std::deque<window::Picked> picks;
  std::deque<bool> confirms;
  // Each page shown: "html:" and the text, or "file:" and the path.
  std::vector<std::string> loads;
  // Called after each load is noted, outside the lock.
  std::function<void(const std::string& load)> on_load{};

  // Waits up to limit for what() to hold; answers whether it did.
  bool wait(const std::function<bool()>& what, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock held(lock);
    return changed.wait_for(held, limit, what);
  }
};

class HeadlessWindow : public window::WebWindow {
 public:
  HeadlessWindow(HeadlessSystem& system, const window::WindowSpec& spec, window::WindowEvents events,
                 std::shared_ptr<HeadlessRecord> record)
      : system_(system), events_(std::move(events)), record_(std::move(record)) {
    const std::lock_guard held(record_->lock);
    record_->visible = !spec.hidden;
  }
  void show() override { set_visible(true); }
  void hide() override { set_visible(false); }
  void destroy() override;
  void run_script(const std::string& script) override {
    note([&] { record_->scripts.push_back(script); });
  }
  void load_html(const std::string& html) override { loaded("html:" + html); }
  void load_file(const std::filesystem::path& file) override { loaded("file:" + file.string()); }
  window::Picked pick_folder() override { return next_pick(); }
  window::Picked pick_open_file(const std::vector<window::FileType>&) override { return next_pick(); }
  window::Picked pick_save_file(const std::string&, const std::vector<window::FileType>&) override {
    return next_pick();
  }
  bool confirm(const std::string&, const std::string&) override {
    const std::lock_guard held(record_->lock);
    if (record_->confirms.empty()) return false;
    const bool yes = record_->confirms.front();
    record_->confirms.pop_front();
    return yes;
  }

  // A close asked of the window, as the person's close button asks it: the close policy decides.
  // Answers whether the close went ahead.
  bool close();
  // A bridge call from the page; the answer lands in the record's answers.
  void call(const std::string& request) {
    events_.call(request, [record = record_](std::string answer) {
      const std::lock_guard held(record->lock);
      record->answers.push_back(std::move(answer));
      record->changed.notify_all();
    });
  }

 private:
  void set_visible(bool visible) {
    note([&] {
      record_->visible = visible;
      ++(visible ? record_->shows : record_->hides);
    });
  }
  void loaded(const std::string& load) {
    std::function<void(const std::string&)> after;
    note([&] {
      record_->loads.push_back(load);
      after = record_->on_load;
    });
    if (after) after(load);
  }
  template <typename Change>
  void note(Change change) {
    const std::lock_guard held(record_->lock);
    change();
    record_->changed.notify_all();
  }
  window::Picked next_pick() {
    const std::lock_guard held(record_->lock);
    if (record_->picks.empty()) return {};
    window::Picked picked = record_->picks.front();
    record_->picks.pop_front();
    return picked;
  }

  HeadlessSystem& system_;
  window::WindowEvents events_;
  std::shared_ptr<HeadlessRecord> record_;
};

class HeadlessSystem : public window::WindowSystem {
 public:
  std::string version() override { return "headless 1"; }
  void set_log(std::function<void(const std::string&)> log) override { log_ = std::move(log); }
  std::unique_ptr<window::WebWindow> create(const window::WindowSpec& spec, window::WindowEvents events) override {
    spec_ = spec;
    auto made = std::make_unique<HeadlessWindow>(*this, spec, std::move(events), record);
    window = made.get();
    return made;
  }
  void run(std::function<void()> started) override {
    post(std::move(started));
    std::unique_lock held(lock_);
    while (true) {
      changed_.wait(held, [&] { return ended_ || !work_.empty(); });
      if (work_.empty()) return;
      std::function<void()> next = std::move(work_.front());
      work_.pop_front();
      held.unlock();
      next();
      held.lock();
    }
  }
  void quit() override {
    const std::lock_guard held(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  // Runs work on the loop's thread.
  void post(std::function<void()> work) {
    const std::lock_guard held(lock_);
    work_.push_back(std::move(work));
    changed_.notify_all();
  }

  std::shared_ptr<HeadlessRecord> record = std::make_shared<HeadlessRecord>();
  HeadlessWindow* window = nullptr;
  const window::WindowSpec& spec() const { return spec_; }

 private:
  std::function<void(const std::string&)> log_;
  window::WindowSpec spec_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  bool ended_ = false;
};

inline bool HeadlessWindow::close() {
  if (events_.closing && !events_.closing()) return false;
  note([&] {
    record_->visible = false;
    record_->destroyed = true;
  });
  // The last window closed ends the loop, as with the real library.
  system_.quit();
  return true;
}

// Destroying raises the closing event too, but nothing can call it off.
inline void HeadlessWindow::destroy() {
  if (events_.closing) events_.closing();
  note([&] {
    record_->visible = false;
    record_->destroyed = true;
  });
  system_.quit();
}

}  // namespace desktop::testing
