#include "desktop/pelorin_desktop/window/api.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/system_open.h"
#include "seal/platform/thread_name.h"

namespace desktop::window {

// The bridge's own threads; each new one first joins those that have ended, so a long run
// keeps only the threads still working.
struct Api::Threads {
  struct One {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex lock;
  std::vector<One> running;
};

nlohmann::json Args::at(std::size_t i, nlohmann::json fallback) const {
  if (!list_.is_array() || i >= list_.size()) return fallback;
  return list_[i];
}

std::string text_or_empty(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

void OperationTable::add(std::string_view name, Operation run) {
  if (!by_name_.emplace(std::string(name), run).second)
    throw std::logic_error("the bridge operation " + std::string(name) + " is listed twice");
}

const Operation* OperationTable::find(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &found->second;
}

OperationTable all_operations() {
  OperationTable table;
  add_home_operations(table);
  add_tour_operations(table);
  add_changes_operations(table);
  add_timeline_operations(table);
  add_memory_operations(table);
  add_rules_operations(table);
  add_proof_operations(table);
  add_backup_operations(table);
  add_witness_operations(table);
  add_connect_operations(table);
  add_account_operations(table);
  add_settings_operations(table);
  add_notice_operations(table);
  add_tray_operations(table);
  return table;
}

Answer refusal(const std::string& error) {
  Answer answer;
  answer["ok"] = false;
  answer["error"] = error;
  return answer;
}

Api::Api(Controller& controller, ApiSettings settings)
    : controller_(controller),
      settings_(std::move(settings)),
      operations_(all_operations()),
      threads_(std::make_unique<Threads>()),
      account_(settings_.account) {
  if (account_) return;
  account_page::PageSeams seams;
  // The account's web page in the person's browser, through the same opener as the makers' pages.
  seams.open_browser = [opener = settings_.open_address](const std::string& address) {
    if (!(opener ? opener(address) : open_address(address))) system_failure("the browser did not take the address");
  };
  account_ =
      std::make_shared<account_page::AccountPage>(controller_.account_folder(), controller_.engine(), std::move(seams));
}

Api::~Api() {
  std::vector<Threads::One> running;
  {
    const std::lock_guard held(threads_->lock);
    running.swap(threads_->running);
  }
  for (Threads::One& one : running) one.thread.join();
}

Answer Api::call(std::string_view name, const nlohmann::json& args) {
  const Operation* run = operations_.find(name);
  if (run == nullptr) return refusal("Pelorin has no operation by that name.");
  if (!args.is_array() && !args.is_null()) return refusal("The operation's arguments must be a list.");
  try {
    return (*run)(*this, Args(args));
  } catch (...) {
    // A refusal or a failure of the system's reaches the page as a sentence; a bug goes on up.
    return refusal(caught_expected().what());
  }
}

std::string Api::call_text(std::string_view request) {
  const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("op") || !parsed["op"].is_string())
    return refusal("The bridge call was not understood.").dump();
  const nlohmann::json none;
  const auto args = parsed.find("args");
  // An answer that echoes text the page sent is still one answer: a byte that is not UTF-8
  // goes out as the replacement character rather than failing the reply.
  return call(parsed["op"].get<std::string>(), args == parsed.end() ? none : *args)
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

FirstPaintHooks Api::first_paint() const {
  const std::lock_guard held(lock_);
  return first_paint_;
}

void Api::set_first_paint(FirstPaintHooks hooks) {
  const std::lock_guard held(lock_);
  first_paint_ = std::move(hooks);
}

void Api::start_thread(const char* name, std::function<void()> work) {
  const std::lock_guard held(threads_->lock);
  std::erase_if(threads_->running, [](Threads::One& one) {
    if (!*one.done) return false;
    one.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([name, done, work = std::move(work)] {
    seal::name_this_thread(name);
    try {
      work();
    } catch (...) {
      // The thread's last guard: what it was doing is best effort.
      caught_expected();
    }
    *done = true;
  });
  threads_->running.push_back({std::move(thread), std::move(done)});
}

}  // namespace desktop::window
