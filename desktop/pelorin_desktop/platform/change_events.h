#pragma once
// The system's reports of changes to chosen files and folders, for a program that must know
// whether anything touched them between two of its looks without reading them again. Each
// object is known by a key the system gives it (its file handle and file system), the same in
// the reports as when it was marked. Where the system gives no such reports, none is opened.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

class ChangeEvents {
 public:
  // What one report says.
  struct Event {
    // Reports were lost: anything may have changed.
    bool lost = false;
    // Only opened to read, by this very process: nothing changed.
    bool own_read = false;
    // The report is about a folder (its entry, or itself).
    bool folder = false;
    // An entry was made, removed or moved in or out of the folder parent.
    bool entry = false;
    // The key of the object itself, when the report gives it.
    std::optional<std::string> object;
    // The key of the folder the object was reached through and the object's name there, when
    // the report gives them (an entry made, removed or moved, or a change under a folder).
    std::optional<std::string> parent;
    std::string name;
  };

  // What marking one object found. key is none when it could not be marked.
  struct Marked {
    std::optional<std::string> key;
    // The object was found open for writing somewhere (or that could not be ruled out) when
    // it was marked: its writes may go on unreported (a writable mapping does).
    bool maybe_written = true;
  };

  virtual ~ChangeEvents() = default;

  // The reports of this system for this process, or none when it gives none.
  static std::unique_ptr<ChangeEvents> open();

  // Marks the plain file at path (never through a link): its writes, its attribute and link
  // changes, its opens by anyone, its own move and removal are reported from now on.
  virtual Marked mark_file(const std::filesystem::path& path) = 0;
  // Marks the folder at path (never through a link): entries made, removed or moved in it,
  // its attribute changes, its own move and removal.
  virtual std::optional<std::string> mark_folder(const std::filesystem::path& path) = 0;
  // Every report queued so far, never waiting; false when they could not be read (then
  // anything may have changed).
  virtual bool take(std::vector<Event>& into) = 0;
};

}  // namespace desktop
