#pragma once
// A window for the bridge's tests whose dialogs answer from queues the test fills, may fail as
// the system's dialogs can, and remember what each was asked: the save dialog's offered name and
// file types, the confirmation's title and text.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/window/web_window.h"

namespace desktop::testing {

class DialogWindow : public window::WebWindow {
 public:
  struct Asked {
    std::string dialog;  // "folder", "open", "save" or "confirm"
    std::string name;    // the save dialog's offered name, or the confirmation's title
    std::string text;    // the confirmation's text
    std::vector<window::FileType> types;
  };

  void show() override {}
  void hide() override {}
  void destroy() override {}
  void run_script(const std::string&) override {}
  void load_html(const std::string&) override {}
  void load_file(const std::filesystem::path&) override {}
  window::Picked pick_folder() override { return next({"folder", "", "", {}}); }
  window::Picked pick_open_file(const std::vector<window::FileType>& types) override {
    return next({"open", "", "", types});
  }
  window::Picked pick_save_file(const std::string& suggested, const std::vector<window::FileType>& types) override {
    return next({"save", suggested, "", types});
  }
  bool confirm(const std::string& title, const std::string& text) override {
    asked.push_back({"confirm", title, text, {}});
    fail_if_asked();
    if (confirms.empty()) return false;
    const bool yes = confirms.front();
    confirms.pop_front();
    return yes;
  }

  // What the next dialogs answer: the paths picked (empty: closed without a choice) and the yes
  // or no; with none queued, a dialog is closed without a choice and a confirmation says no.
  std::deque<window::Picked> picks;
  std::deque<bool> confirms;
  // When set, the next dialog fails with this text instead of answering.
  std::optional<std::string> failure;
  std::vector<Asked> asked;

 private:
  void fail_if_asked() {
    if (!failure) return;
    const std::string why = *failure;
    failure.reset();
    throw window::WindowFailure(why);
  }
  window::Picked next(Asked what) {
    asked.push_back(std::move(what));
    fail_if_asked();
    if (picks.empty()) return {};
    window::Picked picked = picks.front();
    picks.pop_front();
    return picked;
  }
};

}  // namespace desktop::testing
