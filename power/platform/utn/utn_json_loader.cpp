// Loading trees from JSON files and texts (see utn_json_loader.h and
// power/interfaces/utn_load.h): reading files, the pins of keys.json, the
// record of origins and the public entry points over the builder.
#include "power/platform/utn/utn_json_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "power/platform/utn/utn_cells.h"
#include "power/platform/utn/utn_json_rules.h"
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {
namespace {

// strerror_r comes in a GNU flavour (answers the text) and a POSIX one
// (fills the buffer); these pick the text from either.
[[maybe_unused]] const char* strerror_pick(int status, const char* buffer) {
  // Overload resolution on what strerror_r returns picks the helper: an int status lands here, a
  // char pointer in the overload below. One of the two stays uncalled on a given platform, hence
  // maybe_unused.
  return status == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* strerror_pick(const char* text, const char*) { return text; }

std::string errno_text(int error) {
  // The text may point into this local buffer, so it is returned as a std::string, which copies it
  // before the buffer goes away.
  char buffer[256] = {};
  return strerror_pick(strerror_r(error, buffer, sizeof buffer), buffer);
}

// An offset no origin has (UTN_ORIGINS::npos in the record).
constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;

}  // namespace

UTN_ORIGINS::POSITION text_position(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* const begin = text.data();
  const char* const end = begin + offset;
  // The search stops at the offset, so a newline standing exactly there is not counted: it belongs
  // to the line it ends.
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
    ++p;
    ++line;
    line_start = static_cast<std::size_t>(p - begin);
  }
  return UTN_ORIGINS::POSITION{static_cast<int>(line), static_cast<int>(offset - line_start + 1)};
}

namespace {

// Relaxed order is enough for this limit, since no other data is published through it.
std::atomic<std::size_t> g_max_file_bytes{UTN_DEFAULT_MAX_FILE_BYTES};

bool file_fault(UTN_LOAD_ERROR* error, const std::string& path, UTN_LOAD_FAULT fault, std::string cause) {
  error->path = path;
  error->line = 0;
  error->column = 0;
  error->cause = std::move(cause);
  error->fault = fault;
  return false;
}

// Closes a descriptor on every way out.
struct FILE_DESCRIPTOR {
  int fd;
  ~FILE_DESCRIPTOR() {
    // A negative value comes from a failed open, which leaves nothing to close.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace {

// Opens, checks and reads the file at `path` into the room that
// `room(size)` answers for its `size` bytes and the padding; answers the
// bytes read through `*read`.
template <class ROOM>
bool read_file_into(const std::string& path, const ROOM& room, std::size_t* read, UTN_LOAD_ERROR* error) {
  // O_NONBLOCK: a FIFO or device in place of a file must not block the open;
  // it is refused below as not a regular file. Regular files ignore the flag.
  const FILE_DESCRIPTOR file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    // errno is saved at once, because building the strings for the report could overwrite it.
    const int fault = errno;
    // Only a missing file (or folder on the way) is absent; every other
    // fault is one, with the system's cause.
    return file_fault(error, path, fault == ENOENT ? UTN_LOAD_FAULT::NOT_FOUND : UTN_LOAD_FAULT::CANNOT_OPEN,
                      errno_text(fault));
  }
  // The checks ask the open descriptor, not the path, so they describe the very file that is read
  // even if the path is replaced meanwhile.
  struct stat info {};
  if (::fstat(file.fd, &info) != 0)
    return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, errno_text(errno));
  // Opening a directory read-only succeeds, so it has to be refused here. It gets the system's own
  // wording in place of the general one below.
  if (S_ISDIR(info.st_mode)) return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, errno_text(EISDIR));
  if (!S_ISREG(info.st_mode))
    return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, "not a regular file");
  const auto size = static_cast<std::size_t>(info.st_size);
  // The limit is loaded once, so the comparison and the message agree even if another thread
  // changes it in between.
  const std::size_t limit = utn_get_max_file_bytes();
  if (size > limit) {
    return file_fault(error, path, UTN_LOAD_FAULT::TOO_LARGE,
                      "the file has " + std::to_string(size) + " bytes, more than the limit of " +
                          std::to_string(limit) + " (utn_set_max_file_bytes raises it)");
  }
  // Room is asked for only after every check has passed, so an oversized file costs no memory and
  // an earlier fault never calls the caller's `room`.
  char* const bytes = room(size);
  std::size_t done = 0;
  // read may deliver fewer bytes than asked, so the loop goes on from `done`. An empty file skips
  // it and succeeds with 0 bytes; bytes appended after fstat are not read.
  while (done < size) {
    const ssize_t got = ::read(file.fd, bytes + done, size - done);
    // A signal that interrupts the call before any data arrives is no fault; the same read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_READ, errno_text(errno));
    if (got == 0) break;  // the file shrank while we read it
    done += static_cast<std::size_t>(got);
  }
  *read = done;
  return true;
}

}  // namespace

// The padding here is spare capacity beyond the string's size. After a failed read `contents` may
// hold a partly filled buffer, so it is meaningful only when the answer is true.
bool read_padded_file(const std::string& path, std::string* contents, UTN_LOAD_ERROR* error) {
  std::size_t read = 0;
  const bool ok = read_file_into(
      path,
      [contents](std::size_t size) {
        // Clearing first spares copying old contents if the reserve reallocates. The reserve comes
        // before the resize so that one allocation covers both the content and the padding.
        contents->clear();
        contents->reserve(size + JSON_PADDING);
        contents->resize(size);
        return &(*contents)[0];
      },
      &read, error);
  // Cuts off the tail that was never filled if the file shrank; shrinking a string this way keeps
  // its capacity, and so the padding.
  if (ok) contents->resize(read);
  return ok;
}

bool read_padded_file(const std::string& path, FILE_TEXT* contents, UTN_LOAD_ERROR* error) {
  // The size is written again only on success, so after a fault it stays 0.
  contents->size = 0;
  if (!read_file_into(
          path,
          [contents](std::size_t size) {
            contents->bytes.allocate(size + JSON_PADDING);
            return contents->bytes.data();
          },
          &contents->size, error)) {
    return false;
  }
  // The padding reads as zeros, as a terminated string's does: the parser
  // reads the byte after the content when a text ends early, and what it
  // finds there must not depend on what the memory held before.
  std::memset(contents->bytes.data() + contents->size, 0, JSON_PADDING);
  return true;
}

bool read_padded_file(const std::string& path, std::string* contents, std::string* error, bool* not_found) {
  UTN_LOAD_ERROR fault;
  const bool read = read_padded_file(path, contents, &fault);
  // The flag is optional and is set on success too, so the caller need not initialise it. `error`
  // is written only on failure and then must not be null.
  if (not_found != nullptr) *not_found = !read && fault.fault == UTN_LOAD_FAULT::NOT_FOUND;
  if (!read) *error = fault.text();
  return read;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_LOAD_ERROR* error) {
  return build_tree(json, source, nullptr, error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 std::string* error) {
  UTN_LOAD_ERROR fault;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = build_tree(json, source, nullptr, &fault);
  if (!tree) *error = fault.text();
  return tree;
}

// Each member of the table becomes one pin. If the table cannot be read, `pins` keeps its old
// contents; if a single pin is refused, it holds those accepted before it.
bool parse_key_pins(std::string_view json, const std::string& source, std::vector<KEY_PIN>* pins,
                    UTN_LOAD_ERROR* error) {
  std::vector<UTN_TABLE_MEMBER> members;
  if (!read_table(json, source, &members, error)) return false;
  const auto fail = [&](const UTN_TABLE_MEMBER& member, const std::string& cause) {
    error->path = source;
    // A refused pin is reported at its value, while an accepted one keeps the position of its
    // name.
    error->line = member.value_at.line;
    error->column = member.value_at.column;
    error->cause = "pin " + quoted(member.name) + ": " + cause;
    error->fault = UTN_LOAD_FAULT::TEXT;
    return false;
  };
  pins->clear();
  pins->reserve(members.size());
  for (const UTN_TABLE_MEMBER& member : members) {
    // The number as written must be an integer: 7.0 or 7e0 would pin what
    // its float happens to be.
    const std::string& token = member.text;
    int64_t number = -1;
    // The kind is tested as well as the characters, so a string such as "12" in quotes is refused
    // although its text would parse.
    const bool integer =
        member.kind == UTN_TABLE_MEMBER::KIND::NUMBER && token.find_first_of(".eE") == std::string::npos;
    if (!integer) return fail(member, "the number must be an integer");
    // A number too large for int64_t sets `ec`, so it is reported as outside the range like other
    // misfits.
    const std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), number);
    if (read.ec != std::errc() || number < UTN_FIRST_PINNED_KEY || number >= UTN_FIRST_INTERNED_KEY) {
      return fail(member, shortened(token) + " is outside [" + std::to_string(UTN_FIRST_PINNED_KEY) + ", " +
                              std::to_string(UTN_FIRST_INTERNED_KEY) + ")");
    }
    // The narrowing to int32_t comes after the range check, which works on the full 64-bit value
    // so that a huge number cannot wrap into the range.
    pins->push_back(
        KEY_PIN{member.name, static_cast<int32_t>(number), member.name_at.line, member.name_at.column});
  }
  return true;
}

// Takes over the contents of `offsets` by swapping, so the caller's vector ends up with what the
// record held before. The offsets come in pairs per cell, in cell order.
void ORIGINS_ACCESS::fill(UTN_ORIGINS* origins, std::string_view text, const std::string& path,
                          std::vector<uint32_t>* offsets, const UTN_MICRO_TNODES_DAG& tree) {
  std::vector<uint32_t> line_starts{0};
  for (const char *p = text.data(), *end = text.data() + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
    ++p;
    line_starts.push_back(static_cast<uint32_t>(p - text.data()));
  }
  // Copying the path can throw, so it happens before the first member changes; the swaps below
  // cannot fail.
  std::string kept_path = path;
  // Nothing below allocates: the record changes all at once.
  const std::size_t cells = tree.get_memory_bytes() / sizeof(CELL);
  const UTN_DAG_NODE root = tree.get_root();
  // The root is taken to be the last cell: with 5 cells it has index 4, so the first cell lies 4
  // before it. Without a root the null pointer makes index_of answer npos.
  origins->m_first_cell = root ? root.cell() - (cells - 1) : nullptr;
  origins->m_offsets.swap(*offsets);
  origins->m_line_starts.swap(line_starts);
  origins->m_path.swap(kept_path);
  origins->m_text_size = text.size();
}

}  // namespace utn_detail

std::size_t utn_get_max_file_bytes() noexcept {
  return utn_detail::g_max_file_bytes.load(std::memory_order_relaxed);
}

// Answers the previous limit, so a caller can put it back later. A request above the ceiling is
// lowered to it without notice; a read that has already loaded the limit keeps the old one.
std::size_t utn_set_max_file_bytes(std::size_t bytes) noexcept {
  return utn_detail::g_max_file_bytes.exchange(std::min(bytes, UTN_MAX_FILE_BYTES_CEILING),
                                               std::memory_order_relaxed);
}

// The base class is initialised before the member, so the text is built from `error` before it is
// moved away.
UTN_LOAD_EXCEPTION::UTN_LOAD_EXCEPTION(UTN_LOAD_ERROR error)
    : std::runtime_error(error.text()), m_error(std::move(error)) {}

UTN_LOAD_EXCEPTION::~UTN_LOAD_EXCEPTION() = default;

std::string UTN_LOAD_ERROR::text() const {
  // A position takes precedence over the kind of fault, giving for example "keys.json:3:14:
  // cause".
  if (line > 0) return path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + cause;
  switch (fault) {
    case UTN_LOAD_FAULT::NOT_FOUND:
    case UTN_LOAD_FAULT::CANNOT_OPEN:
      return "cannot open " + path + ": " + cause;
    case UTN_LOAD_FAULT::CANNOT_READ:
      return "cannot read " + path + ": " + cause;
    // Covers faults such as TOO_LARGE, whose cause already says what went wrong.
    default:
      return path + ": " + cause;
  }
}

// Maps a node to its cell's index in the tree the record was filled from. The pointer is only
// compared, never read through; a null node, or one whose cell lies outside that range, gives
// npos.
std::size_t UTN_ORIGINS::index_of(UTN_DAG_NODE node) const noexcept {
  if (!node || m_first_cell == nullptr) return npos;
  const utn_detail::CELL* cell = node.cell();
  // Each cell has two offsets, so 10 entries stand for 5 cells.
  const std::size_t cells = m_offsets.size() / 2;
  if (cell < m_first_cell || cell >= m_first_cell + cells) return npos;
  return static_cast<std::size_t>(cell - m_first_cell);
}

std::size_t UTN_ORIGINS::name_offset(UTN_DAG_NODE node) const noexcept {
  const std::size_t index = index_of(node);
  // The name offset sits at the even slot and the value offset right after it: cell 3 uses slots 6
  // and 7. The npos test must come first, since it guards the indexing, and the 32-bit marker is
  // widened to npos here.
  if (index == npos || m_offsets[2 * index] == utn_detail::NO_OFFSET) return npos;
  return m_offsets[2 * index];
}

std::size_t UTN_ORIGINS::value_offset(UTN_DAG_NODE node) const noexcept {
  const std::size_t index = index_of(node);
  if (index == npos || m_offsets[2 * index + 1] == utn_detail::NO_OFFSET) return npos;
  return m_offsets[2 * index + 1];
}

// Gives the same answers as text_position, but by binary search over the stored line starts, so
// the text itself is no longer needed.
UTN_ORIGINS::POSITION UTN_ORIGINS::position(std::size_t offset) const noexcept {
  if (offset == npos || m_line_starts.empty()) return POSITION{};
  if (offset > m_text_size) offset = m_text_size;
  // The last line start at or before the offset.
  const auto after = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - m_line_starts.begin());
  return POSITION{static_cast<int>(line), static_cast<int>(offset - m_line_starts[line - 1] + 1)};
}

// Afterwards node lookups answer npos and position() a default POSITION, because the first cell is
// null and there are no line starts.
void UTN_ORIGINS::clear() noexcept {
  m_path.clear();
  m_first_cell = nullptr;
  m_offsets.clear();
  m_line_starts.clear();
  m_text_size = 0;
}

namespace {

// `json` copied with the padding the builders read past its end.
std::string padded_copy(std::string_view json) {
  std::string padded;
  // Reserving before assigning puts the padding inside the string's own allocation; the caller's
  // view promises no readable bytes past its end.
  padded.reserve(json.size() + utn_detail::JSON_PADDING);
  padded.assign(json.data(), json.size());
  return padded;
}

// Stands in error messages where a file's path would.
const std::string TEXT_SOURCE = "<json text>";

// A text too large for 32-bit offsets is refused before it is copied.
bool text_fits(std::string_view json, UTN_LOAD_ERROR* error) {
  // Texts are held to the fixed ceiling, not to the limit utn_set_max_file_bytes changes, which
  // concerns files only.
  if (json.size() <= UTN_MAX_FILE_BYTES_CEILING) return true;
  return utn_detail::file_fault(error, TEXT_SOURCE, UTN_LOAD_FAULT::TOO_LARGE,
                                "the text has " + std::to_string(json.size()) + " bytes, more than " +
                                    std::to_string(UTN_MAX_FILE_BYTES_CEILING));
}

}  // namespace

bool utn_read_text_file(const std::string& path, std::string& text, UTN_LOAD_ERROR& error) {
  // Reading into a local string leaves the caller's `text` untouched when the read fails.
  std::string read;
  if (!utn_detail::read_padded_file(path, &read, &error)) return false;
  text.swap(read);
  return true;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, UTN_LOAD_ERROR& error) {
  utn_detail::FILE_TEXT contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) return nullptr;
  return utn_detail::build_tree(contents.text(), path, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, std::string* error,
                                                         bool* not_found) {
  UTN_LOAD_ERROR fault;
  // Passing a UTN_LOAD_ERROR selects the overload above. Both a failed read and a failed build
  // give a null tree, and the fault's kind tells a missing file from the rest.
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_load_json_file(path, fault);
  if (not_found != nullptr) *not_found = !tree && fault.fault == UTN_LOAD_FAULT::NOT_FOUND;
  if (!tree) *error = fault.text();
  return tree;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file_with_origins(const std::string& path,
                                                                      UTN_ORIGINS& origins,
                                                                      UTN_LOAD_ERROR& error) {
  // Cleared before anything can fail, so a failed read does not leave the record of an earlier
  // tree behind.
  origins.clear();
  utn_detail::FILE_TEXT contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) return nullptr;
  return utn_detail::build_tree(contents.text(), path, &origins, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json, UTN_LOAD_ERROR& error) {
  if (!text_fits(json, &error)) return nullptr;
  // The copy lives only until this returns, so the tree must not refer to its bytes.
  const std::string padded = padded_copy(json);
  return utn_detail::build_tree(padded, TEXT_SOURCE, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json_with_origins(std::string_view json,
                                                                     UTN_ORIGINS& origins,
                                                                     UTN_LOAD_ERROR& error) {
  // Comes before the size check, so even a refused text leaves the record empty.
  origins.clear();
  if (!text_fits(json, &error)) return nullptr;
  const std::string padded = padded_copy(json);
  return utn_detail::build_tree(padded, TEXT_SOURCE, &origins, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json) {
  UTN_LOAD_ERROR error;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_dag_from_json(json, error);
  // Throws the standard exception with the message alone; a caller that needs the position or the
  // kind of fault as fields uses the overload with `error`.
  if (!tree) throw std::invalid_argument(error.text());
  return tree;
}

bool utn_read_json_table_file(const std::string& path, std::vector<UTN_TABLE_MEMBER>& members,
                              UTN_LOAD_ERROR& error) {
  utn_detail::FILE_TEXT contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) return false;
  // Takes the members straight from the table reader, without building a tree; positions in faults
  // refer to `path`.
  return utn_detail::read_table(contents.text(), path, &members, &error);
}
