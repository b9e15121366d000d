#include "report/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/analyze.h"
#include "driver/inspection.h"
#include "report/report.h"
#include "report/report_inspection.h"

namespace {

// Every inspection runs with the defaults and the Excel host.
Result<InspectionResult> inspect_container(std::string_view bytes,
                                           InspectionScope scope = InspectionScope::Full) {
  return inspect_macro_container(bytes, default_analysis_options(HostProfile::Excel), scope);
}

Error system_error(int error_number) { return Error{std::strerror(error_number)}; }

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// The text as a string of its own.
Result<std::string> as_string(Result<DocumentText> text) {
  if (!text) return Error{text.error()};
  return text.value().take_string();
}

}  // namespace

Result<DocumentText> analyze_sources_text(const std::vector<SourceUnit>& units,
                                          bool include_source) {
  const AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
  Result<AnalysisResult> result =
      analyze_project(units, options, std::nullopt, kInputKindExportedText, ModuleKindMap{});
  if (!result) return Error{result.error()};
  DocumentText text;
  write_analysis_json(text, std::move(result.value()), nullptr, include_source);
  return text;
}

Result<std::string> analyze_sources_document(const std::vector<SourceUnit>& units,
                                             bool include_source) {
  return as_string(analyze_sources_text(units, include_source));
}

Result<DocumentText> inspect_json_text(std::string_view bytes, bool include_source) {
  Result<InspectionResult> result = inspect_container(bytes);
  if (!result) return Error{result.error()};
  DocumentText text;
  write_inspection_json(text, std::move(result.value()), include_source);
  return text;
}

Result<std::string> inspect_json_document(std::string_view bytes, bool include_source) {
  return as_string(inspect_json_text(bytes, include_source));
}

Result<std::string> inspect_sarif_document(std::string_view bytes, std::string_view file_uri) {
  Result<InspectionResult> result = inspect_container(bytes, InspectionScope::ExtractionAndPcode);
  if (!result) return Error{result.error()};
  return write_sarif_report(result.value().stomping, file_uri);
}

Result<std::string> inspect_markdown_document(std::string_view bytes) {
  Result<InspectionResult> result = inspect_container(bytes, InspectionScope::ExtractionAndPcode);
  if (!result) return Error{result.error()};
  return render_markdown_report(result.value());
}

Result<std::string> read_input_file(std::string_view path, uint64_t max_bytes) {
  // A path with a NUL would silently name a shorter path.
  if (path.find('\0') != std::string_view::npos) return system_error(EINVAL);
  const std::string path_text(path);

  // O_NONBLOCK keeps open() from waiting for the writer of a FIFO; it is
  // cleared again so that a pipe with a writer is read as it delivers.
  int fd;
  do {
    fd = ::open(path_text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_error(errno);
  FileCloser closer{fd};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return system_error(errno);

  const uint64_t limit64 = max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes;
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(limit64, SIZE_MAX));

  // The size of a regular file only sizes the first buffer: the file may
  // change while it is read, and other kinds of file report no useful size.
  constexpr size_t kChunk = 16 * 1024;
  size_t hint = kChunk;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    hint = std::max<uint64_t>(hint, static_cast<uint64_t>(status.st_size));
  }
  std::string data;
  data.reserve(std::min(hint, limit));

  while (data.size() < limit) {
    const size_t wanted_total = limit - data.size();
    const size_t room = data.capacity() - data.size();
    ssize_t count;
    int read_errno = 0;
    if (room == 0) {
      // Probe before growing the buffer, so a file read exactly to its
      // stated size costs no second, larger allocation.
      char probe[kChunk];
      count = ::read(fd, probe, std::min(kChunk, wanted_total));
      read_errno = errno;
      if (count > 0) data.append(probe, static_cast<size_t>(count));
    } else {
      const size_t old_size = data.size();
      data.resize(old_size + std::min(room, wanted_total));
      count = ::read(fd, data.data() + old_size, data.size() - old_size);
      read_errno = errno;
      data.resize(old_size + static_cast<size_t>(std::max<ssize_t>(count, 0)));
    }
    if (count < 0) {
      if (read_errno == EINTR) continue;
      return system_error(read_errno);
    }
    if (count == 0) break;
  }
  return data;
}
