// tevfx.LineVerifier: the work of `tevfx verify-batch` for Python. It runs
// the library's line verifier (tev/app/lines/line_verifier.h) over a file, or over a
// byte range of one, and returns verify-batch's result lines as bytes, so
// that every face reads lines and writes results the same way. The GIL is
// released while lines are read and verified.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "tev/app/hosted.h"
#include "tev/app/lines/line_reader.h"
#include "tev/app/lines/line_verifier.h"
#include "tev/spendfile/output_file.h"

namespace tev::python {
namespace {

using lines::LineReader;

// Verification and counting both open files through here, with one line limit and the same range
// arguments, so count_lines finds the same lines that verify_range reads.
Result<std::unique_ptr<LineReader>> OpenRange(const std::string& path, std::uint64_t begin,
                                              std::optional<std::uint64_t> end) {
  return LineReader::OpenRange(path, lines::kMaxLineBytes, begin, end);
}

// Holds one opened library verifier for the life of the object and reuses it for each range.
// Python threads may share an object: their runs take turns on the mutex.
class LineVerifier {
 public:
  LineVerifier(int threads, bool fail_fast, std::optional<std::uint64_t> time) {
    // Raised as ValueError before anything is opened. A time equal to kMaxTime passes, and None
    // skips the test.
    if (time && *time > app::kMaxTime) throw py::value_error("time is past the latest time");
    // Take raises if opening fails, so a constructed object has a verifier and the methods can
    // dereference it unchecked.
    verifier_ =
        Take(lines::LineVerifier::Open({.threads = threads, .fail_fast = fail_fast, .time = time}));
  }

  int threads() const { return verifier_->threads(); }

  // Results and errors are gathered in C++ values while the GIL is released; exceptions and the
  // tuple are made once it is held again.
  py::tuple VerifyRange(const std::string& path, std::uint64_t begin,
                        std::optional<std::uint64_t> end, std::uint64_t first_line,
                        const std::string& file) {
    // A caller splitting a file passes the number its range starts at: if the first range has 1000
    // lines, the second takes first_line=1001.
    if (first_line == 0) throw py::value_error("lines are numbered from 1");
    std::string out;
    // A placeholder until Verify assigns it. If opening fails it stays an error, but open_error is
    // checked first and is the one raised.
    Result<lines::LineVerifier::Run> run = std::unexpected(Error());
    Error open_error;
    {
      // The GIL must go before the mutex is taken. In the other order a finishing run would wait
      // for the GIL while still holding the mutex, and a second caller would hold the GIL while
      // waiting for that mutex: a deadlock.
      const py::gil_scoped_release release;
      const std::lock_guard lock(mutex_);
      auto reader = OpenRange(path, begin, end);
      if (!reader) {
        open_error = reader.error();
      } else {
        run = verifier_->Verify(**reader, {.first_line = first_line, .file = file},
                                [&out](std::string_view lines) {
                                  // Copies the text into a C++ string, so the callback needs no
                                  // GIL.
                                  out += lines;
                                  return true;
                                });
      }
    }
    Check(open_error);
    if (!run) Raise(run.error());
    // A read failure partway raises too, and the results gathered so far are dropped with it.
    Check(run->read_error);
    const lines::LineCounts& c = run->counts;
    return py::make_tuple(py::bytes(out), c.lines, c.ok, c.refused, c.malformed, run->stopped);
  }

 private:
  std::unique_ptr<lines::LineVerifier> verifier_;
  std::mutex mutex_;  // one run at a time
};

// Walks the range with a reader of its own and verifies nothing, so it needs neither a verifier
// nor the mutex.
std::uint64_t CountLines(const std::string& path, std::uint64_t begin,
                         std::optional<std::uint64_t> end) {
  std::uint64_t lines = 0;
  Error err;
  {
    const py::gil_scoped_release release;
    auto reader = OpenRange(path, begin, end);
    if (!reader) {
      err = reader.error();
    } else {
      for (;;) {
        auto next = (*reader)->Skip();
        if (!next) {
          err = next.error();
          break;
        }
        // The end is not counted: for three lines Skip returns three times before kEnd, giving 3.
        if (*next == LineReader::Line::kEnd) break;
        ++lines;
      }
    }
  }
  // Raised only with the GIL held again; a failure midway gives no partial count.
  Check(err);
  return lines;
}

}  // namespace

void BindLines(py::module_& m) {
  // Final, so Python cannot subclass it. The static methods below work without opening a verifier.
  py::class_<LineVerifier>(m, "LineVerifier", py::is_final(), R"(
What `tevfx verify-batch` does, for files of spends one a line (JSON Lines,
docs/verify-batch.md): both extensions opened and bootstrapped and the batch
verifier's threads started once, then any number of files or byte ranges of
files verified, each giving verify-batch's result lines exactly.)")
      .def(py::init<int, bool, std::optional<std::uint64_t>>(), py::kw_only(),
           py::arg("threads") = 0, py::arg("fail_fast") = false, py::arg("time") = py::none(),
           "A verifier on `threads` threads (0: the machine's cores) with the host clock at "
           "`time` (Unix seconds; None: now); with fail_fast a run stops at its first failing "
           "line, as verify-batch --fail-fast does.")
      .def_property_readonly("threads", &LineVerifier::threads, "The threads that verify.")
      .def("verify_range", &LineVerifier::VerifyRange, py::arg("path"), py::arg("begin") = 0,
           py::arg("end") = py::none(), py::kw_only(), py::arg("first_line") = 1,
           py::arg("file") = "",
           "Verifies the lines of the file `path` that start at byte `begin` or after it and "
           "before byte `end` (None: the end of the file), the last one read to its end; "
           "returns (results, lines, ok, refused, malformed, stopped): verify-batch's result "
           "lines as bytes, numbered from `first_line` (each naming `file` when it is not "
           "empty), their counts, and whether fail-fast stopped at a failing line. One run at "
           "a time; releases the GIL.")
      .def_static("count_lines", &CountLines, py::arg("path"), py::arg("begin") = 0,
                  py::arg("end") = py::none(),
                  "The number of lines verify_range(path, begin, end) reads. Releases the GIL.")
      .def_static(
          "check_output",
          [](const py::object& path, const std::vector<std::string>& protect) {
            const std::string where = FsPath(path);
            // These views point into the strings of `protect`, which outlives the check.
            const std::vector<std::string_view> names(protect.begin(), protect.end());
            Check(spendfile::CheckOutput(where,
                                         {.protect = names, .spend = nullptr, .force = false}));
          },
          py::arg("path"), py::arg("protect") = std::vector<std::string>{},
          "Raises Error where the tool's --out would refuse `path` for result lines: a key "
          "file, a file named in `protect` (the inputs), a directory, a socket or a link to "
          "nothing. Checked before results are written into a new file beside it.");
}

}  // namespace tev::python
