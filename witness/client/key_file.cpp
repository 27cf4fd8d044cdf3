#include "witness/client/key_file.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "witness/client/canonical.h"
#include "witness/client/files.h"
#include "witness/lib/base64url.h"
#include "witness/lib/did_key.h"

#ifdef _WIN32
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include "witness/client/winacl.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace witness::client::key_file {

namespace fs = std::filesystem;

namespace {

const char* SOMETHING_THERE = "something is already at this path; a key file is never replaced";

// Holds a copy of secret bytes and wipes it when done.
struct Secret {
  std::string bytes;
  ~Secret() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Only a plain "nothing there" counts as nothing; a path that cannot even be looked at
// is something, and the open that follows says why it cannot be used.
bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

void key_line(const witness::PrivateKey& key, Secret& line) {
  witness::Bytes seed = witness::private_bytes(key);
  Secret seed_text;
  seed_text.bytes = witness::b64u_encode(seed);
  OPENSSL_cleanse(seed.data(), seed.size());
  std::string did = witness::did_from_public(witness::public_bytes(key));
  nlohmann::json obj = {{"id", did}, {"seed", seed_text.bytes}, {"v", 1}};
  line.bytes = canonical(obj) + "\n";
  // The JSON object's own copy of the seed text.
  auto& held = obj["seed"].get_ref<std::string&>();
  OPENSSL_cleanse(held.data(), held.size());
}

// Thrown by the exclusive owner-only open when something is at the path.
struct AlreadyThere {};

#ifdef _WIN32
int open_owner_only(const fs::path& path) {
  std::string sddl;
  PSECURITY_DESCRIPTOR sd = nullptr;
  try {
    sddl = winacl::owner_only_sddl(winacl::current_user_sid());
  } catch (const std::exception& e) {
    throw KeyFileError(
        "acl", std::string("the key file could not be made readable by you alone, so no key was written: ") + e.what());
  }
  std::wstring wide(sddl.begin(), sddl.end());
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), 1, &sd, nullptr)) {
    throw KeyFileError("acl",
                       "the key file could not be made readable by you alone, so no key was written: system error " +
                           std::to_string(GetLastError()));
  }
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD err = GetLastError();
  LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) {
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) throw AlreadyThere{};
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) {
      throw KeyFileError("path", "the key file cannot be created: " + system_reason(ENOENT));
    }
    throw KeyFileError("acl",
                       "the key file could not be made readable by you alone, so no key was written: system error " +
                           std::to_string(err));
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0x8000 /* _O_BINARY */);
  if (fd < 0) {
    CloseHandle(h);
    throw KeyFileError("path", "the key file cannot be created: the file handle could not be used");
  }
  return fd;
}
#else
int open_owner_only(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) throw AlreadyThere{};
    throw KeyFileError("path", "the key file cannot be created: " + system_reason(err));
  }
  return fd;
}
#endif

void write_all_and_close(int fd, const std::string& bytes) {
  std::size_t done = 0;
  auto failed = [&](const std::string& why) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    throw KeyFileError("path", "the key file cannot be created: " + why);
  };
  while (done < bytes.size()) {
#ifdef _WIN32
    int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n < 0) failed(system_reason(errno));
    if (n == 0) failed("the write made no progress");
    done += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  if (_commit(fd) != 0) failed(system_reason(errno));
  if (_close(fd) != 0) throw KeyFileError("path", "the key file cannot be created: " + system_reason(errno));
#else
  if (::fsync(fd) != 0) failed(system_reason(errno));
  if (::close(fd) != 0) throw KeyFileError("path", "the key file cannot be created: " + system_reason(errno));
#endif
}

// Writes a new key at the path; AlreadyThere when another process was first.
Key write_new_key(const fs::path& path) {
  witness::PrivateKey key = witness::generate();
  Secret line;
  key_line(key, line);
  int fd = open_owner_only(path);
  write_all_and_close(fd, line.bytes);
  return {key, witness::did_from_public(witness::public_bytes(key))};
}

// The reading half of a load: everything after the "is anything there" question.
Key read_existing(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    throw KeyFileError("path", "the key file is a link; it must be a plain file");
  }
  Secret raw;
#ifdef _WIN32
  {
    std::optional<std::string> problem;
    try {
      problem = winacl::key_file_problem(path);
    } catch (const std::exception& e) {
      throw KeyFileError("acl", std::string("the key file's access list cannot be read: ") + e.what());
    }
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
      throw KeyFileError("path", "the key file is not a regular file");
    if (problem) {
      throw KeyFileError(
          "acl", "the key file is not yours alone: " + *problem + "; make a new key or put back your saved copy");
    }
    int fd = _wopen(path.c_str(), 0x0000 | 0x8000 /* _O_RDONLY | _O_BINARY */);
    if (fd < 0) throw KeyFileError("path", "the key file cannot be opened: " + system_reason(errno));
    char buf[MAX_BYTES + 1];
    int n = _read(fd, buf, sizeof buf);
    _close(fd);
    if (n < 0) throw KeyFileError("path", "the key file cannot be opened: " + system_reason(errno));
    raw.bytes.assign(buf, static_cast<std::size_t>(n));
    OPENSSL_cleanse(buf, sizeof buf);
  }
#else
  // Non-blocking, so a named pipe put in the key's place cannot hold the program.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) throw KeyFileError("path", "the key file is a link; it must be a plain file");
    throw KeyFileError("path", "the key file cannot be opened: " + system_reason(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw KeyFileError("path", "the key file cannot be opened: " + system_reason(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw KeyFileError("path", "the key file is not a regular file");
  }
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    throw KeyFileError("mode", "the key file is readable or writable by group or other; it must be mode 600");
  }
  char buf[MAX_BYTES + 1];
  std::size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      OPENSSL_cleanse(buf, sizeof buf);
      throw KeyFileError("path", "the key file cannot be opened: " + system_reason(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  raw.bytes.assign(buf, got);
  OPENSSL_cleanse(buf, sizeof buf);
#endif
  if (raw.bytes.size() > MAX_BYTES) throw KeyFileError("key", "the key file is too large");

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(raw.bytes);
  } catch (const nlohmann::json::exception&) {
    throw KeyFileError("key", "the key file is not valid JSON");
  }
  struct Wipe {
    nlohmann::json& doc;
    ~Wipe() {
      if (doc.is_object()) {
        auto it = doc.find("seed");
        if (it != doc.end() && it->is_string()) {
          auto& s = it->get_ref<std::string&>();
          OPENSSL_cleanse(s.data(), s.size());
        }
      }
    }
  } wipe{doc};
  if (!doc.is_object()) throw KeyFileError("key", "the key file must hold a JSON object");
  for (const char* member : {"v", "id", "seed"}) {
    if (!doc.contains(member)) throw KeyFileError(member, "the field is missing from the key file");
  }
  if (doc.size() != 3) throw KeyFileError("key", "the key file holds an unknown field");
  const auto& v = doc["v"];
  if (!v.is_number_integer() || v.get<long long>() != 1) throw KeyFileError("v", "must be the integer 1");

  const auto& seed_text = doc["seed"];
  std::optional<witness::PrivateKey> key;
  if (seed_text.is_string()) {
    try {
      witness::Bytes seed = witness::b64u_decode(seed_text.get_ref<const std::string&>());
      if (seed.size() == witness::SEED_LEN) key = witness::private_from_bytes(seed);
      OPENSSL_cleanse(seed.data(), seed.size());
    } catch (const witness::Refused&) {
    }
  }
  if (!key) throw KeyFileError("seed", "must be base64url of exactly 32 bytes");
  std::string did = witness::did_from_public(witness::public_bytes(*key));
  const auto& id = doc["id"];
  if (!id.is_string() || id.get_ref<const std::string&>() != did) throw KeyFileError("id", "does not match the seed");
  return {*key, did};
}

void refuse_inside_data(const fs::path& path, const std::optional<fs::path>& data_folder) {
  if (data_folder && inside(path, *data_folder)) {
    throw KeyFileError("key", "the key file must not be inside the data folder, which is public");
  }
}

}  // namespace

bool inside(const fs::path& path, const fs::path& folder) {
  auto resolve = [](const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) r = fs::absolute(p, ec).lexically_normal();
    // A trailing separator would leave an empty last step.
    if (!r.empty() && !r.has_filename() && r != r.root_path()) r = r.parent_path();
    return r;
  };
  fs::path p = resolve(path);
  fs::path f = resolve(folder);
  if (p.root_name() != f.root_name()) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

Key create(const fs::path& path) {
  if (anything_at(path)) throw KeyFileError("path", SOMETHING_THERE);
  try {
    return write_new_key(path);
  } catch (const AlreadyThere&) {
    throw KeyFileError("path", SOMETHING_THERE);
  }
}

Key load(const fs::path& path, const std::optional<fs::path>& data_folder) {
  refuse_inside_data(path, data_folder);
  if (!anything_at(path)) {
    throw KeyFileError("path", "there is no key file at this path; the witness makes it on first start");
  }
  return read_existing(path);
}

LoadedOrMade load_or_create(const fs::path& path, const std::optional<fs::path>& data_folder) {
  refuse_inside_data(path, data_folder);
  if (!anything_at(path)) {
    try {
      Key made = write_new_key(path);
      return {made.key, made.did, true};
    } catch (const AlreadyThere&) {
      // Another process made it first: read theirs.
    }
  }
  Key loaded = read_existing(path);
  return {loaded.key, loaded.did, false};
}

Minted mint(const fs::path& folder) {
  witness::PrivateKey key = witness::generate();
  fs::path path = folder / (witness::key_id(witness::public_bytes(key)) + ".key");
  Secret line;
  key_line(key, line);
  try {
    int fd = open_owner_only(path);
    write_all_and_close(fd, line.bytes);
  } catch (const AlreadyThere&) {
    throw KeyFileError("path", "the key file cannot be created: " + system_reason(EEXIST));
  } catch (const KeyFileError& e) {
    if (e.field() == "acl") throw;
    std::string reason = e.reason();
    const std::string lead = "the key file cannot be created: ";
    throw KeyFileError("path", reason.starts_with(lead) ? reason : lead + reason);
  }
  return {key, path};
}

fs::path signed_path(const fs::path& key_path) {
  fs::path p = key_path;
  p += SIGNED_SUFFIX;
  return p;
}

SignedRecord read_signed(const fs::path& key_path, const std::string& did) {
  SignedRecord record;
  fs::path path = signed_path(key_path);
  if (!anything_at(path)) return record;
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(system_reason(errno));
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw FileError("the record of signed folds could not be read");
  }
  std::size_t from = 0;
  while (from <= text.size()) {
    auto nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    from = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty()) continue;
    nlohmann::json obj;
    try {
      obj = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
      ++record.unreadable;
      continue;
    }
    bool counted = obj.is_object() && obj.size() == 3 && obj.contains("chain") && obj.contains("day") &&
                   obj.contains("id") && obj["chain"].is_string() && obj["day"].is_string() && obj["id"].is_string();
    if (counted) {
      try {
        counted = canonical(obj) == line;
      } catch (const std::exception&) {
        counted = false;
      }
    }
    if (!counted) {
      ++record.unreadable;
      continue;
    }
    if (obj["id"].get<std::string>() == did)
      record.entries.push_back({obj["day"].get<std::string>(), obj["chain"].get<std::string>()});
  }
  return record;
}

void note_signed(const fs::path& key_path, const std::string& did, const std::string& day, const std::string& chain) {
  const std::string lead = "the record of signed folds beside the key file cannot be written: ";
  SignedRecord record;
  try {
    record = read_signed(key_path, did);
  } catch (const FileError& e) {
    throw KeyFileError("key", lead + e.what());
  }
  if (!record.entries.empty() && record.entries.back() == SignedFold{day, chain}) return;
  fs::path path = signed_path(key_path);
  std::string line = canonical({{"chain", chain}, {"day", day}, {"id", did}}) + "\n";
#ifdef _WIN32
  int fd = _wopen(path.c_str(), 0x0001 | 0x0008 | 0x0100 | 0x8000 /* WRONLY|APPEND|CREAT|BINARY */, 0644);
  if (fd < 0) throw KeyFileError("key", lead + system_reason(errno));
  long long size = _lseeki64(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    int rfd = _wopen(path.c_str(), 0x0000 | 0x8000);
    if (rfd >= 0) {
      _lseeki64(rfd, size - 1, SEEK_SET);
      if (_read(rfd, &last, 1) == 1 && last != '\n') line = "\n" + line;
      _close(rfd);
    }
  }
  if (_write(fd, line.data(), static_cast<unsigned>(line.size())) != static_cast<int>(line.size()) ||
      _commit(fd) != 0) {
    int err = errno;
    _close(fd);
    throw KeyFileError("key", lead + system_reason(err));
  }
  _close(fd);
#else
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw KeyFileError("key", lead + system_reason(errno));
  auto fail = [&](int err) {
    ::close(fd);
    throw KeyFileError("key", lead + system_reason(err));
  };
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) fail(errno);
  if (size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) fail(errno);
    if (last != '\n') line = "\n" + line;
  }
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  ::close(fd);
#endif
}

}  // namespace witness::client::key_file
