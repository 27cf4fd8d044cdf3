/*
 * Keeps a native tray icon in step with the status board. A new status reaches follow(), which
 * fetches the info, paints rows, tooltip and picture under follow_lock_ if that status is still
 * the newest, and then has the menu rebuilt. The menu's labels are read back from rows_ under
 * rows_lock_, and clicks run on detached threads. listen_for_end separately hooks the Windows
 * messages that end the session or close the tray.
 */
#include "desktop/pelorin_desktop/tray/tray_icon.h"

#include <thread>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"
#include "seal/platform/thread_name.h"
#include "seal/platform/whole_file.h"

namespace desktop::tray {
namespace {

// A red's picture shows its count only above 32 pixels; no other state shows one.
std::string key_of(State state, int count) {
  std::string key(state_value(state));
  if (state == State::RED && ICON_SIZE > 32) key += " " + count_text(count);
  return key;
}

// Makes the key fit for a file name: "red +" becomes "tray-red-p.png".
std::string file_name_of(const std::string& key) {
  std::string name = "tray-";
  for (char c : key) name += c == ' ' ? '-' : c == '+' ? 'p' : c;
  return name + ".png";
}

// The thread is detached and takes its own copy of the handler, so the click returns at once. An
// exception leaving the thread's function would end the whole process, hence the catch.
void run_on_own_thread(const std::function<void()>& handler) {
  std::thread([handler] {
    seal::name_this_thread(ACTION_THREAD);
    try {
      handler();
    } catch (...) {
      // A row's action reports its own failures; one that escapes ends only this click.
      caught_expected();
    }
  }).detach();
}

}  // namespace

TrayIcon::TrayIcon(StatusBoard& board, Handlers handlers, InfoSource info, TrayParts parts)
    : board_(board), handlers_(std::move(handlers)), info_(std::move(info)), parts_(std::move(parts)) {
  if (parts_.system == nullptr) throw std::logic_error("a tray icon needs its tray library");
  if (!parts_.zone) parts_.zone = local_zone();
  NativeSpec spec;
  spec.name = std::string(APP_NAME);
  const Status status = board_.status();
  TrayInfo info_now;
  try {
    info_now = info_();
  } catch (...) {
    caught_expected();
  }
  // Runs before native_ exists: paint then only fills rows_, tooltip_ and picture_key_ and writes
  // the picture file, which the spec below is built from.
  paint(status, info_now);
  std::vector<Row> first = rows();
  // first is indexed by ACTIONS, so menu_rows must give at least that many rows, in the same
  // order.
  for (std::size_t i = 0; i < ACTIONS.size(); ++i) {
    NativeItem item;
    // Reads the row at call time, so a rebuilt menu shows the newest words. It takes rows_lock_,
    // which therefore must not be held while the menu is being built.
    item.label = [this, i] {
      std::lock_guard hold(rows_lock_);
      return i < rows_.size() ? rows_[i].label : std::string();
    };
    item.enabled = first[i].enabled;
    item.is_default = first[i].is_default;
    if (first[i].enabled) {
      if (auto found = handlers_.find(first[i].action); found != handlers_.end()) {
        item.click = [handler = found->second] { run_on_own_thread(handler); };
      }
    }
    spec.items.push_back(std::move(item));
  }
  spec.picture = parts_.pictures.empty() ? std::filesystem::path() : parts_.pictures / file_name_of(picture_key_);
  spec.title = tooltip_;
  native_ = parts_.system->create(std::move(spec));
  if (!native_) throw std::logic_error("the tray library made no icon");
}

// An empty path means there is no new picture to set: the key is unchanged, there is no folder, or
// the write failed.
std::filesystem::path TrayIcon::write_picture(const Status& status, int count) {
  const std::string key = key_of(status.state(), count);
  if (key == picture_key_) return {};
  picture_key_ = key;
  if (parts_.pictures.empty()) return {};
  const Mark plain;
  const Picture picture = icon_image(status.state(), ICON_SIZE, count, parts_.mark ? *parts_.mark : plain);
  const std::filesystem::path file = parts_.pictures / file_name_of(key);
  try {
    seal::write_whole_file(file, encode_png(picture), seal::WholeFileOptions{.mode = 0600, .replace_link = true});
  } catch (...) {
    // The icon keeps its last picture; the tooltip and the rows still say the status.
    caught_expected();
    return {};
  }
  return file;
}

// Callers hold follow_lock_, as tooltip_ and picture_key_ are written here; the constructor needs
// no lock yet. The rows are made before rows_lock_ is taken, so label readers wait only for the
// move.
void TrayIcon::paint(const Status& status, const TrayInfo& info) {
  {
    std::vector<Row> fresh = menu_rows(status, info, parts_.zone);
    std::lock_guard hold(rows_lock_);
    rows_ = std::move(fresh);
  }
  // The namespace is spelled out because the member tooltip() would hide the free function.
  tooltip_ = tray::tooltip(status, info.here);
  const std::filesystem::path picture = write_picture(status, info.count);
  if (!native_) return;
  if (!picture.empty()) native_->set_picture(picture);
  native_->set_title(tooltip_);
}

void TrayIcon::follow() {
  const auto [status, generation] = board_.status_and_generation();
  TrayInfo info;
  try {
    // Asked for before the lock is taken, since the source may read files and would hold up other
    // threads.
    info = info_();
  } catch (...) {
    caught_expected();
  }
  {
    std::lock_guard hold(follow_lock_);
    // If one thread read generation 7 and the board has since moved to 8, the older status is
    // dropped here and cannot paint over the newer one.
    if (board_.generation() != generation) return;
    try {
      paint(status, info);
    } catch (const std::runtime_error&) {
      // The tray could not take the picture or the title now; the next status paints again.
    }
  }
  // Done after follow_lock_ is released, so tooltip() and picture_key() do not wait for a menu
  // build; menu_lock_ keeps builds from overlapping.
  rebuild();
}

void TrayIcon::rebuild() {
  std::lock_guard hold(menu_lock_);
  try {
    native_->rebuild_menu();
  } catch (const std::runtime_error&) {
    // The next status builds the menu again.
  }
}

void TrayIcon::start() { native_->start(); }

void TrayIcon::stop() {
  try {
    native_->stop();
  } catch (const std::runtime_error&) {
  }
}

bool TrayIcon::notify(const std::string& title, const std::string& body) {
  try {
    return native_->notify(title, body);
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::vector<Row> TrayIcon::rows() const {
  std::lock_guard hold(rows_lock_);
  return rows_;
}

std::string TrayIcon::tooltip() const {
  std::lock_guard hold(follow_lock_);
  return tooltip_;
}

std::string TrayIcon::picture_key() const {
  std::lock_guard hold(follow_lock_);
  return picture_key_;
}

std::shared_ptr<TrayIcon> build_tray(StatusBoard& board, Handlers handlers, InfoSource info, TrayParts parts) {
  auto icon = std::make_shared<TrayIcon>(board, std::move(handlers), std::move(info), std::move(parts));
  // The listener holds a weak pointer so the board does not keep the icon alive; the locked copy
  // keeps it alive while follow() runs.
  board.listen([weak = std::weak_ptr<TrayIcon>(icon)](const Status&) {
    if (const std::shared_ptr<TrayIcon> held = weak.lock()) held->follow();
  });
  return icon;
}

// The handlers keep a reference to ending, so it must outlive the native tray. on_end and say are
// copied and may be empty.
bool listen_for_end(TrayIcon& icon, std::function<void()> on_end, std::atomic<bool>& ending, System platform,
                    std::function<void(const std::string&)> say) {
  if (platform != System::windows) return false;
  NativeTray& native = icon.native();
  if (!native.keeps_message_handlers()) return false;
  auto tell = [say](const std::string& line) {
    if (!say) return;
    try {
      say(line);
    } catch (...) {
      caught_expected();
    }
  };
  native.add_message_handler(WM_QUERYENDSESSION, [&ending, tell](unsigned long long, long long) -> long long {
    ending = true;
    tell("the system asked whether the session may end; the tray said yes");
    return 1;
  });
  native.add_message_handler(WM_ENDSESSION, [&ending, tell, on_end](unsigned long long ends, long long) -> long long {
    // A non-zero first parameter means the session really ends. Zero means the end was called off,
    // so the flag set by the earlier question is taken back.
    if (ends != 0) {
      tell("the system said the session ends; the app quits");
      if (on_end) on_end();
    } else {
      tell("the system said the session goes on");
      ending = false;
    }
    return 0;
  });
  native.add_message_handler(WM_CLOSE, [&ending, tell, on_end](unsigned long long, long long) -> long long {
    ending = true;
    tell("the tray was asked to close; the app quits");
    if (on_end) on_end();
    return 0;
  });
  return true;
}

}  // namespace desktop::tray
