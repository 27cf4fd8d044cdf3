#pragma once
// The public interface's own plumbing, for its sources and the seal command line: how a
// StoreRoot becomes the library's store for one call, and how what the library raises comes
// out as the one error family. Not for other programs: it reaches the library's inside.
#include <filesystem>
#include <memory>
#include <system_error>

#include "seal/platform/plain_file.h"
#include "seal/public/seal.h"
#include "seal/store/store.h"
#include "seal/store/store_settings.h"

namespace seal {

// The library's store for the root named: the caller's, or a new one over the folder (or
// over the default folder) with the environment's settings, which the public functions'
// defaults read at their call.
std::unique_ptr<StoreCore> open_root(const StoreRoot& root);

// The library's store a Store or Sealed is opened on, with the options handed in.
std::unique_ptr<StoreCore> core_for(std::filesystem::path folder, const StoreOptions& options);

// The settings a Store was opened with, as the library's store keeps them.
StoreSettings settings_of(const StoreOptions& options);

// The public verify of the store, under the caller's hold of its lock when one is given.
Problems verify_under(StoreCore& store, const VerifyArgs& args, const StoreCore::Hold* caller_hold);

// Runs f, letting each member of the error family through as it is and turning what else the
// library raises into one: a failure of the system into OsError, any other refusal (a bundle's,
// a contract object's, a value's) into Refused, each with its own sentence.
template <class F>
auto guarded(F&& f) {
  try {
    return f();
  } catch (const Error&) {
    throw;
  } catch (const std::system_error& e) {
    throw OsError(e.code(), e.what());
  } catch (const FileReadError& e) {
    throw OsError(std::make_error_code(std::errc::io_error), e.what());
  } catch (const std::invalid_argument& e) {
    throw Refused(e.what());
  }
}

// f run on the store the root names, guarded.
template <class F>
auto with_store(const StoreRoot& root, F&& f) {
  return guarded([&] {
    if (Store* kept = root.store()) return f(kept->core());
    std::unique_ptr<StoreCore> made = open_root(root);
    return f(*made);
  });
}

}  // namespace seal
