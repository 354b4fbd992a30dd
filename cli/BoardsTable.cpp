// What several boards' runs end with: a row per board, then what the boards' texts of more
// than one line say beyond their first line.
#include <algorithm>
#include <cstdio>

#include "cli/Flash.h"

// Without a line break find gives npos, and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Counts bytes and never cuts: a text already at or over the width comes back unchanged.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The format must take exactly one double. A result longer than 63 characters is cut by snprintf,
// not written past the buffer.
std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

namespace {

// The lines after the first; empty for a text of one line.
std::string RestLines(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// The same advice for every board needs saying only once, and without the ports, when all
// that have one share it.
void Afterword(std::ostream& out, const std::vector<BoardEnd>& ends) {
  // Each different rest with the ports that have it, in the order first met, so the output follows
  // the order of the boards.
  std::vector<std::pair<std::string, std::vector<std::string>>> rests;
  // Boards with anything beyond a first line; those without do not count when deciding whether
  // ports must be named.
  std::size_t withRest = 0;
  for (const BoardEnd& end : ends) {
    const std::string rest = RestLines(end.result.text);
    if (rest.empty()) continue;
    ++withRest;
    const auto same = std::find_if(rests.begin(), rests.end(),
                                   [&](const auto& known) { return known.first == rest; });
    if (same == rests.end()) {
      rests.push_back({rest, {end.port}});
    } else {
      same->second.push_back(end.port);
    }
  }
  for (const auto& [rest, ports] : rests) {
    std::string prefix;
    // If two of three boards share one advice and the third has none, it is printed without ports.
    // With two different advices each line starts with its ports, as in "COM3, COM4: ".
    if (ports.size() < withRest || rests.size() > 1) {
      for (const std::string& port : ports) prefix += (prefix.empty() ? "" : ", ") + port;
      prefix += ": ";
    }
    std::size_t start = 0;
    while (true) {
      const std::size_t stop = rest.find('\n', start);
      out << prefix << rest.substr(start, stop - start) << '\n';
      if (stop == std::string::npos) break;
      start = stop + 1;
    }
  }
}

}  // namespace

// Keeps only the port's last path part: "run.trace" with "/dev/ttyUSB0" gives "run.trace.ttyUSB0".
// Characters outside the plain set become '_', so the port's part adds no separator to the path.
std::string TraceFileFor(const std::string& file, const std::string& port) {
  const std::size_t slash = port.find_last_of("/\\");
  std::string name = slash == std::string::npos ? port : port.substr(slash + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return file + "." + name;
}

std::string HungText(double seconds) {
  // "%g" drops needless zeros: 30 gives "30 s" and 0.5 gives "0.5 s".
  return "hung: no answer from the port's driver for " + Fixed(seconds, "%g") + " s";
}

void WriteBoardsTable(std::ostream& out, FlashCommand command, const std::vector<BoardEnd>& ends) {
  const bool program = command == FlashCommand::Program;
  // The widths start at the lengths of the headings PORT and OUTCOME, so short values do not push
  // the columns out of line.
  std::size_t portWidth = 4;
  std::size_t outcomeWidth = 7;
  for (const BoardEnd& end : ends) {
    portWidth = std::max(portWidth, end.port.size());
    outcomeWidth = std::max(outcomeWidth, FirstLine(end.result.text).size());
  }
  out << Padded("PORT", portWidth) << "  "
      << (program ? Padded("OUTCOME", outcomeWidth) + "  " + Padded("BYTES", 10) + "  " +
                        Padded("TIME", 9) + "  RATE"
                  : std::string("OUTCOME"))
      << '\n';
  for (const BoardEnd& end : ends) {
    const RunResult& result = end.result;
    std::string row =
        Padded(end.port, portWidth) + "  " + Padded(FirstLine(result.text), outcomeWidth);
    if (program) {
      // Without a transfer bytes and seconds mean nothing, so the row shows "-" in place of zeros.
      const bool sent = result.transfer;
      const double bytes = static_cast<double>(result.bytes);
      row += "  " + Padded(sent ? Fixed(bytes, "%.0f") : "-", 10);
      row += "  " + Padded(sent ? Fixed(result.seconds, "%.1f s") : "-", 9);
      // 262144 bytes in 24.3 s give 10.5 KiB/s. A time of zero gives "-", which also avoids
      // dividing by it.
      row += "  " + (sent && result.seconds > 0 ? Fixed(bytes / result.seconds / 1024, "%.1f KiB/s")
                                                : std::string("-"));
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out << row << '\n';
  }
  Afterword(out, ends);
}
