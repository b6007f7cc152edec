// A campaign's figures, read from its work directory: how many runs are
// done out of how many, how many a time or the memory limit stopped, how
// many answers failed their check, how many workers are at work, and how
// long the rest will take. They come from the chunks' own tables and lists
// as these grow, so that a campaign that runs elsewhere (the tasks of a
// cluster, a terminal that was closed) reads the same as one at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct Figures {
  size_t total = 0;         // the runs of every chunk's list
  size_t done = 0;          // whole rows in the chunks' tables
  size_t timeouts = 0;      // entries of the chunks' timeouts lists
  size_t memouts = 0;       // entries of the chunks' memouts lists
  long failedChecks = -1;   // runs whose check failed; -1: no chunk has a checks list nor a Checked column
  size_t workers = 0;       // the workers at work
  double elapsed = 0;       // seconds
  double eta = -1;          // seconds left, -1 while unknown
};

// The time left: the worker-seconds that the done runs took each, for the
// runs not done, shared among the workers at work. -1 while no run is done
// or no worker is at work.
double estimateLeft(size_t total, size_t done, double busySeconds, size_t workers);

// "12/263 runs, 1 timeout, 0 memouts, 2 failed checks, 4 workers, 0:00:12
// elapsed, about 0:03:10 left": the failed checks only where a chunk has a
// checks list or a Checked column, the time left only once it is known.
std::string figuresLine(const Figures& figures);

// Where a campaign stands, besides its figures. A stop file wins over
// the rest; a campaign with a chunk taken and not done and no worker alive
// within the alive window is stalled; one with no chunk taken and not done
// and no worker alive is waiting (for a scheduler to start its workers).
struct CampaignState {
  bool stopped = false, finished = false, stalled = false, waiting = false;
  std::string reason;               // why it stopped; "" when it did not
  std::vector<size_t> unfinished;   // the chunks taken and not done
  double since = 0;                 // stalled: the last sign of a worker, seconds since the epoch
};

// The figures as one JSON object (without a line end), with the state's
// stopped, finished, reason (null when empty), stalled, waiting,
// unfinished (a list of chunk numbers) and since (ISO 8601 UTC; null
// unless stalled).
std::string figuresJson(const Figures& figures, const CampaignState& state);

// "18, 40": chunk numbers as the messages name them.
std::string chunkNumbers(const std::vector<size_t>& chunks);

// "2027-01-02T11:40:05Z".
std::string utcText(double seconds);

// Reads the chunks' tables and lists of a work directory, each time only
// what was appended since the last look. A row whose writer has not ended
// it yet (a torn last row) is not counted until it is whole. A chunk that
// is done is read once more and then no longer. The failed checks are
// those of a chunk's checks list, whatever --format named, counted once
// the run has its row; a chunk without the list (an older vemlox) counts
// the rows whose Checked is "failed".
class CampaignReader {
 public:
  // `dirFd` is WORK, open for as long as the reader is used; `chunks` as
  // many as the work has. Reads every chunk's list for the total.
  // With `places` (one per chunk, "G/J" of a planned campaign), chunk I's
  // list, directory, claim and end are found there: "G/list.J", "G/J",
  // "G/claim.J" and "G/done.J".
  std::string open(int dirFd, const std::string& path, size_t chunks, const std::vector<std::string>* places = nullptr);
  // Reads what the chunks appended since the last call. The first call
  // looks at every chunk; later ones at those from the first that is not
  // done up to the first that nobody has taken, as workers take the chunks
  // in order.
  void update(double now);
  // done, timeouts, memouts and failedChecks as read; total.
  Figures figures() const;
  // The worker-seconds spent on the chunks so far: from each chunk's claim
  // to its end, or to `now` for a chunk that has not ended.
  double busySeconds(double now) const;
  // The first claim and the last end seen (seconds since the epoch); 0 while none.
  double firstClaim() const { return first_; }
  double lastDone() const { return last_; }
  size_t chunks() const { return chunks_.size(); }
  size_t doneChunks() const;
  // The chunks taken (claim.I) and not done, in order.
  std::vector<size_t> unfinished() const;
  // The latest claim or end of a chunk (seconds since the epoch); 0 while none.
  double lastSign() const;

 private:
  struct Tail {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t consumed = 0;  // bytes of whole records counted
    size_t records = 0;
  };
  struct Chunk {
    Tail stats, timeouts, memouts, checks;
    long checked = -2;                  // the Checked column's index; -1 none; -2 no header yet
    size_t failed = 0;                  // rows whose Checked is "failed"
    bool hasChecks = false;             // the chunk has a checks list
    std::vector<size_t> failedRecords;  // the indices of its records whose verdict is "failed"
    double claimed = 0, ended = 0;
    bool final = false;
  };
  void readChunk(size_t index, Chunk& chunk);
  // Reads `name` of chunk `index` from where `tail` stopped; calls `row`
  // with each new record (the header too, as record 0). False when there
  // is no such file.
  template <typename Row>
  bool readTail(size_t index, const char* name, Tail& tail, Row row);
  // Chunk `index`'s file PREFIX.I, or in its place G/PREFIX.J.
  std::string inPlace(size_t index, const char* prefix) const;

  int dirFd_ = -1;
  std::string path_;
  std::vector<std::string> places_;  // chunk I's directory in WORK; empty: "I"
  size_t total_ = 0;
  std::vector<Chunk> chunks_;
  size_t firstOpen_ = 0;
  bool looked_ = false;
  double first_ = 0, last_ = 0;
  std::string buffer_;
  std::vector<std::string_view> fields_;
  std::string scratch_;
};

// How long a worker's alive mark counts, in seconds: 30, or for tests
// VEMLOX_SHARD_ALIVE_WINDOW. A worker touches its mark six times as often.
double aliveWindow();

// The workers whose alive mark WORK/alive.NAME was touched within the
// window before `now`.
size_t countAlive(int dirFd, double now);

// The latest touch of any worker's alive mark (seconds since the epoch); 0
// when there is none.
double lastAlive(int dirFd);
