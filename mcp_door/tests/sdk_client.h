#pragma once
// The official MCP client (npm's @modelcontextprotocol/sdk, its Client over its
// StdioClientTransport) in one Node process per test program: each session spawns the built
// door as an AI app does, and the SDK checks every structured result against the tool's
// output schema itself. Commands and answers are JSON lines (client/door_client.mjs).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "door_test_support.h"

namespace door_testing {

class SdkClient {
 public:
  SdkClient() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> environment = environment_with({});
    std::vector<std::string> words = {NODE_PROGRAM, DOOR_CLIENT_SCRIPT};
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, NODE_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start node");
    ::signal(SIGPIPE, SIG_IGN);
    to_ = in[1];
    from_ = out[0];
  }
  ~SdkClient() {
    ::close(to_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(10000);
    }
    ::close(from_);
  }
  SdkClient(const SdkClient&) = delete;
  SdkClient& operator=(const SdkClient&) = delete;

  // One command and its answer; an answer that does not come in time fails the test.
  nlohmann::ordered_json command(nlohmann::ordered_json command, double seconds = 120) {
    command["id"] = ++sent_;
    return exchange(command.dump() + "\n", seconds);
  }
  // The same for a command written as JSON text, an object without its id: text the JSON
  // library would never write, such as a \u escape of a lone surrogate, which the client's
  // JavaScript reads into a string as it is.
  nlohmann::ordered_json command_text(const std::string& object, double seconds = 120) {
    if (object.empty() || object.front() != '{') throw std::logic_error("a command is an object");
    return exchange("{\"id\": " + std::to_string(++sent_) + (object == "{}" ? "" : ", ") + object.substr(1) + "\n",
                    seconds);
  }

  // Starts the door on root (none: no --root) with these environment settings.
  nlohmann::ordered_json start(const std::optional<fs::path>& root, const std::map<std::string, std::string>& env = {},
                               std::vector<std::string> more_words = {}) {
    std::vector<std::string> args;
    if (root) args = {"--root", root->string()};
    args.insert(args.end(), more_words.begin(), more_words.end());
    nlohmann::ordered_json answer = command({{"op", "start"}, {"command", DOOR_PROGRAM}, {"args", args}, {"env", env}});
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    return answer;
  }
  // A tool call's result as the client took it (content, structuredContent, isError).
  nlohmann::ordered_json call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object()) {
    nlohmann::ordered_json answer = command({{"op", "call"}, {"name", tool}, {"arguments", arguments}});
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    return answer["result"];
  }
  // Ends the session: the door's standard error, the client's transport errors, the exit.
  nlohmann::ordered_json stop() {
    nlohmann::ordered_json answer = command({{"op", "stop"}});
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_TRUE(answer["errors"].empty()) << "the client saw something that is not one message: " << answer.dump();
    return answer;
  }

 private:
  // Sends one command line and waits for the answer with its id.
  nlohmann::ordered_json exchange(const std::string& line, double seconds) {
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("the Node client is gone");
      done += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      if (const auto end = held_.find('\n'); end != std::string::npos) {
        const std::string reply = held_.substr(0, end);
        held_.erase(0, end + 1);
        nlohmann::ordered_json answer = nlohmann::ordered_json::parse(reply);
        if (answer["id"] == sent_) return answer;
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("the Node client did not answer " + line.substr(0, 200));
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("the Node client ended");
      held_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  std::int64_t sent_ = 0;
  std::string held_;
};

}  // namespace door_testing
