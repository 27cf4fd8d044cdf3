/*
 * Builds the sentences carried by the two refusals about a settings file's hooks block: one asks
 * for a yes and shows the block, the other turns down a yes that no longer fits. Each sentence is
 * complete when the exception is constructed, and the values behind it stay readable through the
 * accessors.
 */
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"

#include "desktop/pelorin_desktop/text/json_layout.h"

namespace desktop::connect {
namespace {

std::string needed_sentence(const std::filesystem::path& path, const nlohmann::ordered_json& block, bool absent) {
  const std::string p = path.string();
  std::string sentence =
      absent ? "Nothing was written. " + p +
                   " is not there, and Connect never adds a hooks block without asking you. If you say yes, "
                   "Connect creates " +
                   p + " holding this, and Disconnect takes the file away again:"
             : "Nothing was written. " + p +
                   " has no hooks block, and Connect never adds one without asking you. If you say yes, Connect "
                   "adds this to it, and Disconnect takes it out again:";
  nlohmann::ordered_json shown = nlohmann::ordered_json::object();
  // The block is wrapped in its "hooks" key so that the person sees it as it would stand in the
  // file.
  shown["hooks"] = block;
  return sentence + "\n" + dump_json(shown, INDENTED_RAW);
}

std::string changed_sentence(const std::optional<std::filesystem::path>& path, bool named) {
  std::string what = !named ? "the yes did not say which hooks block you were shown"
                     : path ? path->string() + " changed since you were asked"
                            : "the settings file changed since you were asked";
  // Only an ASCII small letter is raised: "the settings file" becomes "The settings file", while a
  // path starting with "/" stays as it is.
  if (!what.empty() && what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
  return what + "; nothing was written; press Connect again to see what would be added";
}

}  // namespace

// The base class is initialised before the members, so the sentence is built from path and block
// while they still hold their values; the moves come after.
HooksKeyNeeded::HooksKeyNeeded(std::filesystem::path path, nlohmann::ordered_json block, bool absent,
                               std::string seen_sha256)
    : ConnectError(needed_sentence(path, block, absent)),
      path_(std::move(path)),
      block_(std::move(block)),
      absent_(absent),
      seen_(std::move(seen_sha256)) {}

HooksKeyChanged::HooksKeyChanged(std::optional<std::filesystem::path> path, bool named)
    : ConnectError(changed_sentence(path, named)), path_(std::move(path)) {}

}  // namespace desktop::connect
