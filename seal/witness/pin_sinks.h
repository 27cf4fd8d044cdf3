#pragma once
// Where pins are kept: one folder, or the pins folder mirrored into second places with a
// send file beside the pin in every place.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/core/refused.h"
#include "seal/store/folder_names.h"

namespace seal {

// A place that already holds the name with other bytes, or whose file of that name cannot
// be read. The file there is never changed.
class SinkConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One put that reached the pins folder but not every place.
struct SinkProblem {
  std::string sink;     // the first place that failed
  std::string why;      // how it failed
  int others = 0;       // how many places after it failed too
  bool beside = false;  // the first failure was the send file beside the pin in the pins folder
  std::string message() const;
  bool operator==(const SinkProblem&) const = default;
};

// Sink problems turned into an error, with the path of the pin that was kept.
class SinkFailed : public std::runtime_error {
 public:
  SinkFailed(std::vector<SinkProblem> problems, std::filesystem::path kept);
  const std::vector<SinkProblem>& problems() const { return problems_; }
  const std::filesystem::path& kept() const { return kept_; }

 private:
  std::vector<SinkProblem> problems_;
  std::filesystem::path kept_;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Keeps the record as a new pin file; its path.
  virtual std::filesystem::path put(const Json& record) = 0;
  // The names ending ".json" the sink holds, sorted.
  virtual std::vector<std::string> names() const = 0;
  // The namespace the sink was made for, if any.
  virtual std::optional<std::string> sink_namespace() const { return std::nullopt; }
};

class DirectorySink : public Sink {
 public:
  explicit DirectorySink(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path put(const Json& record) override;
  // Keeps the bytes under exactly that name; the same bytes already there count as kept.
  std::filesystem::path put_file(const std::string& name, std::string_view bytes);
  std::vector<std::string> names() const override;

 private:
  std::filesystem::path path_;
};

class MirrorSink : public Sink {
 public:
  // Refused for a namespace that breaks the namespace rule and for a place given twice:
  // places are compared as the folders reach them, absolute with every link resolved and,
  // where the folders ignore case, by case key. names tells how the folders name things.
  MirrorSink(const std::filesystem::path& primary, const std::vector<std::filesystem::path>& secondaries,
             std::string ns, const FolderNames& names = system_folder_names());

  const DirectorySink& primary() const { return primary_; }
  const std::vector<DirectorySink>& secondaries() const { return secondaries_; }
  const std::string& ns() const { return namespace_; }
  // What the last put left undone; empty when every place has the pin.
  const std::vector<SinkProblem>& problems() const { return problems_; }

  // The pin's path in the pins folder. Once the pins folder has the pin this never fails.
  std::filesystem::path put(const Json& record) override;
  std::vector<std::string> names() const override { return primary_.names(); }
  std::optional<std::string> sink_namespace() const override { return namespace_; }

 private:
  DirectorySink primary_;
  std::vector<DirectorySink> secondaries_;
  std::string namespace_;
  std::vector<SinkProblem> problems_;
};

}  // namespace seal
