#pragma once
// The desktop program's one state object for one engine folder: where the engine and home
// folders are, the status board, the app lock under which every seal pass and every check
// that sets the board runs, the light's judgement, the watcher's turns, the look at the folder
// when watching starts and the held note for the commands beside the running program, and the
// guard's look at the connected tools, and the check of the installed program's own files.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/connecting/guard_state.h"
#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/controller/auto_pin_threads.h"
#include "desktop/pelorin_desktop/controller/pin_inputs.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/history/light_recorder.h"
#include "desktop/pelorin_desktop/install_check/folder_files.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/instance/held_note.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/system_scheduler/scheduler.h"
#include "desktop/pelorin_desktop/tour/tour_presence.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/verdict/light_reasons.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "desktop/pelorin_desktop/watch/watcher.h"

namespace desktop {

inline constexpr double UNSEALED_LIMIT_SECONDS = 300.0;
inline constexpr double GREEN_LASTS = 180.0;
inline constexpr std::string_view NO_AGENT_WINDOW =
    "open Connect in the window, or run pelorin connect, to connect one";
inline constexpr std::string_view NO_AGENT_NOT_GREEN =
    "outside the first run tour's preview, the light cannot be green until an agent is connected";
inline constexpr std::string_view NO_AGENT_TERMINAL =
    "run pelorin connect to connect one (this build has no window on this system)";
inline constexpr std::string_view NO_AGENT_NOT_GREEN_TERMINAL =
    "the status cannot be green until an agent is connected";
// How long a green verdict on the program's own files is given again while their quick key
// stands still.
inline constexpr double OWN_FILES_EVERY_SECONDS = 1800.0;

// The grey line while no agent is connected: the window's words where this build has its
// window library, the terminal's where it has none.
std::string no_agent_line(bool window_library);
inline constexpr std::string_view SPINE_FAILED_END = ". The app tries again every 10 minutes";
inline constexpr double SPINE_RETRY_SECONDS = 600.0;
// The pause the tray's Pause row starts, and how long the scheduler's list is believed.
inline constexpr double PAUSE_SECONDS = 3600.0;
inline constexpr double LISTED_SECONDS = 300.0;
// The green's words while the tour's window stands in for an agent not connected yet.
inline constexpr std::string_view TOUR_AGENT =
    "the first run tour's preview, before an agent is connected: the tour connects one at its last step";
// The tour's practice change as the folder's only red.
inline constexpr std::string_view TOURS_OWN_RED = "changed, and you have not approved it: practice/practice_note.txt";

// What the running program tells the commands beside it: its process number, whether its look
// at the folder when watching started is done, the files that look found changed, the first
// sighting of each changed file its watcher has not sealed yet (whole seconds), and the light
// its board shows.
using SharedNote = HeldRecord;

// The held note as the controller reads and writes it: believed under its trust rule (none
// when it is missing, not ready, or not the lock's confirmed holder's), and written whole,
// raising on a failed write. Empty: the engine folder's own jobs/held.json.
struct NoteSeams {
  std::function<std::optional<SharedNote>(Engine& engine)> trusted{};
  std::function<void(Engine& engine, const SharedNote& note)> write{};
  // This process's number; 0: the system's.
  long long pid = 0;
};

class Controller;

// A failure's sentence, or the name of its kind when it has none.
std::string message_or_kind(const std::exception& failure);

// The page actions' steps that live above the controller: the rollback's version list and the
// rollback itself, the Witness card's lines on this month's pins and on pinning on its own,
// the system's file window and the witness client's runs. Filled at the program's entry.
struct PageParts {
  std::function<nlohmann::json(Engine& engine)> rollback_versions{};
  std::function<nlohmann::json(Engine& engine, std::string_view name, const std::string& reason, bool owner_confirmed,
                               TimePoint now)>
      roll_back{};
  // The Witness card's automatic pin lines: undone, and, only while the switch is on and may be
  // acted on, pins_left and auto_lines. Never fails.
  std::function<nlohmann::json(Engine& engine, const pins::SwitchBuild& build, TimePoint now, bool pack,
                               bool scheduler_built)>
      card_lines{};
  // Opens the system's file window on a folder; empty: the system's own.
  std::function<void(const std::filesystem::path& folder)> open_folder{};
};

// One seal pass over the controller's engine folder, run under the app lock. The seal pass
// itself lives with the watcher; a controller made without one seals nothing.
using SealPassFn = std::function<void(Controller& controller)>;

struct ControllerInputs {
  // The engine, or why its folder could not be found, as the program's entry found it.
  FoundEngine engine{};
  // The home folder, or why it could not be found; none and no reason: none was given.
  std::optional<std::filesystem::path> home{};
  std::string home_error{};
  // The clock the light reads; nullptr: the system's.
  const Clock* clock = nullptr;
  // The monotonic clock unsealed changes are timed on; empty: the system's.
  SteadySeconds monotonic{};
  // Replaces the watcher's seal pass in refresh (tests).
  SealPassFn seal_pass{};
  // Called each time I Approve had the sealed store checked for its batch of files (tests count
  // them); empty in the program.
  std::function<void()> approval_store_checked{};
  NoteSeams note{};
  // What the guard's readings take from the program's entry (the search path, the running
  // program); its home folder and clock are the controller's when not given.
  guard::GuardSetting guard{};
  // The system's scheduler backend, where this system has one that starts the jobs; none: no
  // job list is asked for and no job is ever late.
  std::shared_ptr<Scheduler> scheduler{};
  // The zone the light's times are said in; empty: this computer's.
  ZoneOffset zone{};
  // The installed program's folder, or the mark of a run from source; none: no own-files check.
  std::optional<own_files::ProgramFolder> install{};
  // The full check of the program folder; empty: the real one (tests count its runs).
  std::function<Status(const std::filesystem::path& folder)> own_verify{};
  // This build has its window library here, so the person has a window to connect from.
  bool window_library = false;

  // The person's page actions and the Witness card.
  // The Documents folder the backup folder is suggested in, or why it is not known.
  std::optional<std::filesystem::path> documents{};
  std::string documents_error{"no Documents folder was given"};
  // The folder the seal picture for a stamp card ships in.
  std::filesystem::path assets{};
  // What the page actions take from the folders above the controller; an empty one refuses.
  PageParts parts{};
};

class Controller {
 public:
  explicit Controller(ControllerInputs inputs = {});
  // Stops a watcher this controller started, waiting for its thread as stop_watcher does.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The engine, or none with why its folder could not be found.
  Engine* engine() const { return engine_; }
  const std::string& root_error() const { return root_error_; }
  const std::optional<std::filesystem::path>& home() const { return home_; }
  const std::string& home_error() const { return home_error_; }
  const Clock& clock() const { return clock_; }

  // Another process (the window or the terminal watcher) watches this folder.
  bool watched_elsewhere = false;
  // This run is a command beside the watcher.
  bool other_process = false;
  // This process holds the single-instance lock and writes the held note.
  bool sharing = false;
  // The check also reads what the rules are judged from while its one-off store check holds
  // the store's lock, for a caller that shows the rules after it (see checked_rules).
  bool rules_in_check = false;
  // A store check started ahead of the next check, beside the walk of the last outside look or
  // beside the work before a check that walks the folder itself: that check takes its answer
  // instead of checking the store again, when the store still stands as it found it (see
  // StoreCheckAhead). Every check lets go of it, whichever thread runs it.
  void set_store_ahead(std::shared_ptr<StoreCheckAhead> ahead);
  // Seal passes back up when due: the window program and the terminal watcher.
  bool backups = false;
  // A watcher runs that seals a changed file within seconds.
  bool watching() const;
  void set_watching_here(bool running) { watching_here_ = running; }

  // The files whose change waits for the person: the always-held files, and in the watching
  // process the files found changed when watching started, or beside it the held files of the
  // last outside view.
  PathSet hold() const;
  // Beside the running program: the changed files it neither holds nor names as its watcher's
  // pending write. Raises when the folder cannot be read.
  PathSet unproven();
  // The next check beside the running program judges the last outside view's walk instead of
  // walking the folder again: for a caller that looked just now and waited for nothing since.
  void judge_last_look();
  // The files the look at the start found changed; none until it is done.
  std::optional<PathSet> found_at_start() const;

  // The watcher's turns, each under the app lock: the few-seconds poll and the minute, each
  // setting the board and answering what it holds.
  Status poll();
  Status minute();
  // The look at the folder, the held note, then the watcher thread with these turns.
  Watcher& start_watcher(WatcherTimes times = {});
  // Marks the watcher as stopped by this process and stops it, waiting up to wait seconds.
  void stop_watcher(double wait = WATCHER_STOP_WAIT);
  // The expiry thread's recheck of a board nothing set for GREEN_LASTS seconds, judged without
  // the app lock; only a red, or the unsealed bound, is put on the board.
  Status recheck_stale();

  // Checking paused: while the clock is before the pause's end the folder's part of the light is
  // the pause's grey; the seal passes go on.
  bool paused() const;
  // Pauses for seconds from now on the clock, then answers a full refresh.
  Status pause(double seconds = PAUSE_SECONDS);
  // Forgets the pause's end; its callers refresh.
  void resume();
  // The job names on the system's scheduler: the kept answer while at most LISTED_SECONDS old
  // on the monotonic clock, else asked again. A scheduler that cannot be read raises and its
  // failure is not kept; without a scheduler, none.
  std::vector<std::string> scheduled_names();
  // Forgets the kept list, after the jobs were put on the scheduler.
  void forget_scheduled_names();
  // Home's card of the agent's checks, read only: ok false with the error on any failure.
  nlohmann::ordered_json agent_checks();
  // The account folder beside the engine folder; none without an engine folder.
  std::optional<std::filesystem::path> account_folder() const;
  // The pack's pin key to pin with: only while the account it was added for is signed in;
  // none when that cannot be told.
  std::optional<std::filesystem::path> pack_key();
  // The last check's red was the witness read-back's alone.
  bool read_back_red() const;

  // The light's judgement; seals nothing and sets no board. full is the watcher minute's slice
  // of files to read in full; without it every byte is read.
  Status check(FullChoice full = {});
  // The engine folder's own judgement from the last check.
  Status folder_status() const;
  // When the last check began, if one did.
  std::optional<TimePoint> checked_at() const;
  // The one guard compare behind the last check's guard lines; none when the last check did not
  // read the guard.
  std::optional<connecting::GuardView> guard_view() const;
  // What the last check read the rules from under the store's lock; none when it did not read
  // them that way (rules_in_check not set, or its store check was not the one-off pass).
  std::optional<rules::SealedRules> checked_rules() const;

  // Under the app lock: a seal pass reading every byte, then the full check, put on the board
  // and answered.
  Status refresh();

  // Connect and Disconnect of one agent tool under the app lock, answered as the window's
  // record: ok, then the question (needs_hooks_key), the error, or the lines and the status.
  nlohmann::json connect_tool(const nlohmann::json& tool_id, const std::optional<std::filesystem::path>& project,
                              const nlohmann::json& add_hooks_key, const nlohmann::json& seen);
  nlohmann::json disconnect_tool(const nlohmann::json& tool_id);
  // The five hook lines Connect writes; none: the running program's. The guard records with the
  // controller's own guard setting.
  std::optional<connecting::HookLines> hook_lines{};

  // Pin now: the local checks and refusals, the pin written, sent and its receipt taken, the
  // count and head sealed, the built-in witness's record read back; answered as the window's
  // record. Never waits for another pin in flight.
  nlohmann::json pin_now();
  // A pin is in flight in this process.
  bool pin_waiting() const { return pin_waiting_; }
  // What Pin now is handed from the program's entry.
  PinInputs pin_inputs{};
  // The window's status record: the light (from the board while this process's watcher runs and
  // set it lately, when fresh is false; else after a full refresh), its words, the changes
  // waiting, the pin's wait, the scope lines and the offers beside the light.
  nlohmann::ordered_json status_info(bool fresh = true);
  // The support report, with the light as the caller read it; with none, the window's own: the
  // board's while this process's watcher set it lately, else a full refresh.
  std::string support_report(const std::optional<Status>& status = std::nullopt);
  // Whether the engine folder is set up: a broken engine.json counts as set up.
  bool is_set_up() const;
  // The changes waiting for I Approve, each with path, changed, sha256 and either
  // reason_needed or set_aside_from; empty without an engine folder or on any failure.
  nlohmann::ordered_json waiting();
  int waiting_count();
  // This process's watcher runs, was not stopped here, and set the board within two minutes.
  bool watched_here() const;
  // Begins a wiped record anew with the person's reason: ok with the setup's lines and a fresh
  // status, or ok false with "Setup did not finish: " and why.
  nlohmann::ordered_json start_again(const nlohmann::json& acknowledge_wipe);

  // The first-run tour's guide, made on first use by the guide's own folder; none before.
  const std::shared_ptr<tour::TourPresence>& tour() const { return tour_; }
  void set_tour(std::shared_ptr<tour::TourPresence> guide) { tour_ = std::move(guide); }

  StatusBoard& board() { return board_; }
  // The monotonic clock the controller times its own waits on.
  const SteadySeconds& monotonic() const { return monotonic_; }
  // The app lock: every seal pass, every check that sets the board and every action.
  std::mutex& app_lock() { return lock_; }

  // ---- The person's page actions and the Witness card ----
  using Answer = nlohmann::ordered_json;
  using Action = std::function<Answer(Engine& engine)>;
  // The action frame: the action under the app lock, a refusal or a failure of the file system
  // as its sentence with no status, else ok, the action's fields and the status after.
  Answer act(const Action& action);
  // The record's verdict before a read: the board's while this process's watcher set it lately,
  // else a check that seals nothing and leaves the board; amber when it cannot run.
  Status verdict();
  // The read frame: the verdict under record, then ok and the view's fields.
  Answer read_view(const Action& view);

  Answer rules_page();
  Answer try_rule(const std::string& rule_id, const nlohmann::json& text);
  Answer add_rule(const nlohmann::json& text, const nlohmann::json& reason, const nlohmann::json& mistake = nullptr);

  Answer backup_info();
  Answer back_up_now();
  Answer set_backup(const std::optional<std::string>& folder, const std::optional<nlohmann::json>& limit_bytes);
  Answer suggested_backup_folder();
  Answer use_suggested_backup_folder();
  Answer restore_preview(const std::string& name);
  Answer restore(const std::string& name, bool owner_confirmed = false);
  Answer rollback_versions();
  Answer rollback(const std::string& name, const nlohmann::json& reason, bool owner_confirmed = false);

  Answer make_proof(const std::filesystem::path& folder);
  Answer make_packet(const std::string& rel, const std::filesystem::path& out);
  Answer make_stamp(const std::string& rel);
  Answer stamp_pdf(const std::string& rel, const std::filesystem::path& out);

  // Setup under the app lock with the scheduling lines; raises its refusals.
  std::vector<std::string> setup(const std::optional<std::string>& person, const std::optional<std::string>& agent,
                                 const std::optional<std::filesystem::path>& backup_to,
                                 const std::optional<std::string>& acknowledge_wipe);
  Answer setup_from_window(const nlohmann::json& person, const nlohmann::json& agent,
                           const nlohmann::json& backup_folder, const nlohmann::json& acknowledge_wipe);
  Answer connect_info(const std::optional<std::filesystem::path>& project = std::nullopt);
  Answer repair_trace();
  // Ends the pause and answers the status record itself.
  nlohmann::ordered_json resume_checking();
  Answer edit_spine(const std::string& rel, const nlohmann::json& text, const nlohmann::json& reason);

  Answer witness_info();
  Answer save_witness(const nlohmann::json& url, const nlohmann::json& client, const nlohmann::json& key,
                      const nlohmann::json& witness_key_id);
  Answer save_key_service(const nlohmann::json& address);
  Answer witness_switch(const nlohmann::json& on);
  Answer witness_copy_saved();
  Answer open_key_folder();
  Answer make_witness_key(const nlohmann::json& client, const nlohmann::json& key);
  bool pinning_set_up();
  std::optional<TimePoint> pinned_at();
  bool witness_listed();

 private:
  void forget_last_wake();
  Answer held_to_green(std::string_view prefix, std::string_view red, const Action& make);
  std::string keep_witness(Engine& engine, const pins::Settings& settings, bool restart_count);
  std::string restart_head(Engine& engine, const std::string& name);
  std::optional<std::string> arm_weekly_pin();
  outputs::OutputSettings output_settings() const;
  std::optional<std::filesystem::path> documents_;
  std::string documents_error_;
  std::filesystem::path assets_;
  PageParts parts_;
  // ---- end of the page actions ----

 private:
  Status check_folder(const FullChoice& full);
  // The program's own files over the folder's judgement, and their verdict, kept while green.
  Status with_own_files(const Status& found);
  Status own_files_verdict();
  Status rest_of_look(const Status& folder);
  struct GuardLook {
    std::optional<Status> red;
    std::vector<std::string> ambers;
  };
  GuardLook look_at_guard();
  bool note_guard(guard::Programs programs, double wait);
  std::optional<std::string> trace_problem() const;
  Status on_time(const Status& green);
  std::optional<Status> red_anyway();
  std::optional<TimePoint> no_wake_since();
  Status judged_folder(const FullChoice& full, const PathSet& ignore, bool reuse, StoreCheckAhead* ahead,
                       std::optional<rules::SealedRules>* rules_read);
  Status bound_unsealed(const Status& found, const std::vector<std::string>& paths);
  std::optional<SealPass> seal_pass(bool quick, const FullChoice& full);
  void look_at_start();
  void look_again_at_start();
  PathSet outside_view(bool reuse = false);
  void share();
  Status refresh_locked(const FullChoice& full, guard::Programs programs);
  Status could_not_seal(const std::exception& failure);
  // Pin now's inner steps.
  nlohmann::json pin_answer(nlohmann::json answer) const;
  std::optional<nlohmann::json> read_back_way(const std::optional<pins::Settings>& settings,
                                              const pins::Standing& standing, bool& flag);
  std::string older_head_locked();
  void keep_covered_head(const std::string& name, const nlohmann::json& head);
  nlohmann::json ours_answer(nlohmann::json answer, const pins::Settings& settings, const nlohmann::json& head,
                             const std::optional<std::filesystem::path>& head_file, const std::string& agreed,
                             double seconds);
  std::pair<std::string, std::string> read_back(const pins::Settings& settings, const nlohmann::json& head,
                                                const std::optional<std::filesystem::path>& head_file,
                                                const std::vector<std::string_view>& to_seal, double seconds);
  void note_pin(const nlohmann::json& note);
  pins::ClientSetting client_setting();
  void after_pass(const std::optional<SealPass>& pass);
  void back_up_if_due(const SealPass& pass);
  void trim_if_due(const SealPass& pass);
  PathSet may_go() const;
  std::optional<std::string> template_note_here() const;
  bool wipe_offered() const;
  nlohmann::ordered_json updates(const Status& status, const std::optional<connecting::GuardView>& view) const;

  const Clock& clock_;
  SteadySeconds monotonic_;
  Engine* engine_ = nullptr;
  std::string root_error_;
  std::optional<std::filesystem::path> home_;
  std::string home_error_ = "no home folder was given";
  SealPassFn seal_pass_;
  std::function<void()> approval_store_checked_;
  NoteSeams note_;
  guard::GuardSetting guard_;
  std::optional<own_files::ProgramFolder> install_;
  std::function<Status(const std::filesystem::path& folder)> own_verify_;
  bool window_library_ = false;
  bool watching_here_ = false;
  mutable std::mutex state_lock_;
  // The look at the start: the files found changed (none until done), and those unreadable.
  std::optional<PathSet> found_at_start_;
  PathSet unsure_at_start_;
  // From the last outside view: the files held, and the pending writes' first sightings.
  PathSet outside_held_;
  std::map<std::string, TimePoint, std::less<>> outside_pending_;
  // The last outside view's walk, and whether the next check may judge it.
  std::optional<FolderWalk> outside_walk_;
  bool judge_last_look_ = false;
  std::shared_ptr<StoreCheckAhead> store_ahead_;
  std::optional<SharedNote> shared_last_;
  std::mutex share_lock_;
  // The instruction files: put in place this run, or when and why that last failed.
  bool spine_checked_ = false;
  std::optional<std::pair<TimePoint, std::string>> spine_failed_;
  // What passes keep between them, and the turns' counters.
  std::optional<SealPass> last_pass_;
  Settled settled_;
  Burst burst_;
  SeenMap seen_;
  long long minutes_ = 0;
  // When the last trim of old versions began; none before the first, or after one failed.
  std::optional<TimePoint> trimmed_at_;
  int quiet_polls_ = 0;
  double next_pass_ = 0;
  std::unique_ptr<Watcher> watcher_;
  std::atomic<bool> watcher_stopped_ = false;
  // The watcher's minute, which tells a board it set lately from a stale one.
  double watcher_minute_ = VERIFY_SECONDS;
  Status folder_status_;
  std::optional<TimePoint> checked_at_;
  // The sentence for a guard trace that could not be written, kept until a later look succeeds.
  std::optional<std::string> trace_problem_;
  std::optional<connecting::GuardView> guard_view_;
  std::optional<rules::SealedRules> checked_rules_;
  // The last own-files verdict, when it was made and the quick key it was made under (none
  // when the key could not be taken); read and written under the state lock, since the
  // expiry thread's recheck checks beside a turn.
  struct OwnVerdict {
    Status verdict;
    TimePoint at;
    std::optional<own_files::QuickKey> key;
  };
  std::optional<OwnVerdict> own_;
  // The first sighting of each changed, unsealed file: monotonic seconds and the wall time.
  std::map<std::string, std::pair<double, TimePoint>, std::less<>> unsealed_;
  std::mutex lock_;
  // Pin now: one attempt at a time, the last try on the monotonic clock, the client's help
  // answers for the program's life.
  std::mutex pin_in_flight_;
  std::atomic<bool> pin_waiting_{false};
  std::optional<double> last_pin_try_;
  pins::HelpAnswers help_answers_;
  // The pause's end; the zone its time is said in.
  std::optional<TimePoint> paused_until_;
  ZoneOffset zone_;
  // The scheduler and its kept list.
  std::shared_ptr<Scheduler> scheduler_;
  std::optional<double> listed_at_;
  std::vector<std::string> listed_;
  std::mutex listed_lock_;
  // From the last green folder check: the backup's and drill's reds and ambers, the witness
  // standing, the connected names; the read-back mark of the last check.
  std::vector<std::string> recovery_red_;
  std::vector<std::string> recovery_amber_;
  std::optional<pins::Standing> standing_;
  std::optional<std::vector<std::string>> connected_names_;
  bool read_back_red_ = false;
  // What the nudge knows: the names it was read for, the newest connection, and whether a
  // session start was seen since.
  struct WakeKnown {
    std::vector<std::string> names;
    std::optional<TimePoint> connected;
    bool woke = false;
  };
  std::optional<WakeKnown> wake_known_;
  std::shared_ptr<tour::TourPresence> tour_;
  StatusBoard board_;

  // I Approve and the action frame, the pages' reads and the fact actions. Every answer is the
  // window's record: ok, then error or the operation's own fields, and for a writing action that
  // went through the status record taken after the app lock was let go.
 public:
  static constexpr std::string_view AUTO_PIN_STARTED =
      "A pin was started after your approval. Last pinned on the Witness card changes when the witness takes it.";
  // I Approve on one name or a list of names. seen, when given, is the page's map from each name
  // to the SHA-256 of the bytes it showed; a file is sealed only while its bytes still have it.
  Answer approve(const nlohmann::json& rels, const nlohmann::json& reason = nullptr,
                 const std::optional<nlohmann::json>& seen = std::nullopt);
  // I Approve on the guard's red, over the update records the status record offered.
  Answer accept_updates(const nlohmann::json& items);
  // The tour's I Approve on its own practice change, sealed as the tour's sample.
  Answer approve_tour_practice();
  // Waits for the pins started after approvals (tests).
  void join_auto_pins() { auto_pins_.join_all(); }

  // The page reads, each {record, ok, the view's fields} or ok false with why.
  Answer timeline();
  Answer memory();
  Answer outside_clears();
  Answer change(const nlohmann::json& rel);
  Answer strip();
  Answer day(const nlohmann::json& which);
  // The Memory page's actions, through the action frame.
  Answer correct_fact(const nlohmann::json& rel, const nlohmann::json& text, const nlohmann::json& seen);
  Answer remove_fact(const nlohmann::json& rel, const nlohmann::json& seen);
  Answer confirm_fact(const nlohmann::json& rel, const nlohmann::json& seen);
  Answer drop_fact(const nlohmann::json& rel, const nlohmann::json& seen);
  Answer decline_fact(const nlohmann::json& rel, const nlohmann::json& seen, const nlohmann::json& reason);
  Answer seen_kept_working(const nlohmann::json& upto);
  Answer session_ended(const nlohmann::json& session);
  // The light's history: started once per controller (its open line, then every change of the
  // light), and its closed line.
  void start_history();
  void stop_history();

 private:
  void pin_after_approval(Answer& answer);
  void forget_found(const std::vector<std::string>& sealed);
  std::vector<LightLine> unwritten_light() const;
  mutable std::mutex history_lock_;
  std::unique_ptr<Recorder> recorder_;
  AutoPinThreads auto_pins_;
};

}  // namespace desktop
