#include <cstdlib>
#include <string>
#include <vector>

#include "witness/client/runner.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  witness::client::RunIo io;
  // TLS trusts the system's certificates. The HTTP library is built with a fixed file of them,
  // so OpenSSL's own variable naming that file is honoured here, as OpenSSL's default paths do.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') io.http.ca_file = file;
  return witness::client::run_client(words, witness::client::PROGRAM_NAME, io);
}
