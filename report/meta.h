// What made a result directory's runs, from its meta.json: the vemlox
// version, the machine, the limits and the start. A directory that
// vemlox-shard merged holds its shards' metadata instead, and reads as one
// made where and how its shards were, with a warning when they differ.
#pragma once

#include "report/report.h"
#include "resultdir/json.h"

#include <string>
#include <vector>

// Reads the text of DIR/meta.json. Warnings name `dir`: a text that is no
// JSON, a merged directory whose shards differ in limit or host.
RunMeta readMeta(const std::string& text, const std::string& dir, std::vector<std::string>& warnings);

// A meta.json's text as the value that parseJson reads, where that value
// can be read faster: false where the text is no JSON. The inputs lists,
// which hold a string per input and which the report never reads, stay
// empty where the harness wrote them as it does.
bool parseMetaJson(std::string_view text, JsonValue& root);

// The limit to score under, from --limit and the limits the directories
// recorded (settings.limit holds --limit on the way in, 0 when not given,
// and the limit to use on the way out). The recorded limit is what the runs
// had: a --limit above it is not taken, a --limit below it re-scores the
// runs as if they had that limit, and directories of different limits are
// scored under the lowest. Each of these is one warning.
void resolveLimit(ReportSettings& settings, const std::vector<Config>& configs, std::vector<std::string>& warnings);

// "60 s", "0.5 s" or "none".
std::string limitText(bool known, double seconds);

// The lines that describe a configuration's metadata, without indentation:
// "vemlox 0.1.0, started ...", "host ...", "limits: ...", "version: ...".
std::vector<std::string> metaLines(const Config& config);

// Whether any configuration has a meta.json: the reports show the metadata
// then, and only then, so that older directories report as they did.
bool anyMeta(const std::vector<Config>& configs);

// The metadata as a JSON object, the versions included; null without a
// meta.json.
std::string metaJson(const Config& config);
