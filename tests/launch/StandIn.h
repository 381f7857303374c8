#pragma once

#include "support/TempDir.h"

#include <QFile>

#include <sstream>
#include <string>
#include <vector>

// Shell scripts that stand in for the game's programs and for wine. Each writes to its
// record file the path it was started as, each argument in <>, its current folder, the
// value of $CORVANE_MARK, and whether it leads its own process group.
inline std::string writeStandIn(const TempDir& dir, const std::string& name,
                                const std::string& record, bool executable = true) {
    const std::string path = dir.write(
        name, "#!/bin/sh\n"
              "{ printf '%s\\n' \"$0\"\n"
              "  for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
              "  pwd\n"
              "  printf 'mark=%s\\n' \"$CORVANE_MARK\"\n"
              "  if [ \"$(cut -d' ' -f5 /proc/$$/stat)\" = $$ ]; then echo group-leader; fi\n"
              "} > '" +
                  record + "'\n");
    QFile::setPermissions(QString::fromStdString(path),
                          executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// The lines of a record file; empty when the stand-in did not run.
inline std::vector<std::string> recordLines(const std::string& record) {
    std::vector<std::string> lines;
    std::istringstream in(readFileBytes(record));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
