#pragma once
// What the door asks of the system about its own process: where its program file is, random
// text for names, and a write to a closed standard output that ends in an error, not a
// signal.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace door::process {

// The folder that holds this process's own program file, or none when the system will not
// say.
std::optional<std::filesystem::path> program_folder();

// count lower-case hex characters from the system's secure random source.
std::string random_hex(std::size_t count);

// A write to a pipe no one reads any more fails with an error the writer sees, instead of
// ending the process.
void no_signal_on_closed_pipe();

}  // namespace door::process
