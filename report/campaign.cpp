/*
 * Finds the configuration names behind the directories given to the report: a planned work
 * directory yields one entry per group of its plan, a merged result directory the single name held
 * in its metadata.
 */
#include "report/campaign.h"

#include "report/meta.h"

#include "resultdir/dir.h"
#include "resultdir/io.h"
#include "resultdir/json.h"
#include "resultdir/plan.h"

#include <fcntl.h>
#include <unistd.h>

bool plannedConfigurations(const std::string& dir, std::vector<std::pair<std::string, std::string>>& entries,
                           std::string& error) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool planned = holdsPlan(fd);
  close(fd);
  if (!planned) return false;
  CampaignPlan plan;
  error = readPlan(dir, plan);
  // True here means only that the directory is a planned one: nothing was appended to entries, so
  // the caller must look at error before it goes on.
  if (!error.empty()) return true;
  for (const PlanGroup& group : plan.groups) entries.emplace_back(group.configuration, dir + "/" + groupPath(group));
  return true;
}

bool mergedConfiguration(const std::string& dir, std::string& name, bool& repeats) {
  std::string text;
  bool missing = false;
  if (!readWholeFile(dir + "/" + metaName, text, &missing).empty() || missing) return false;
  JsonValue meta;
  if (!parseMetaJson(text, meta)) return false;
  const JsonValue& campaign = meta["campaign"];
  if (!campaign["configuration"].isString() || campaign["configuration"].text.empty()) return false;
  name = campaign["configuration"].text;
  repeats = campaign["repeats"].isNumber() && campaign["repeats"].number > 1;
  return true;
}
