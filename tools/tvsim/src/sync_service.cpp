/*
 * Runs the sync service on the TV. It parses a stream of 8-byte records, each an id and a value,
 * and some carry a body of value bytes. SEND opens a temporary ".part" file next to the target,
 * DATA appends to it, and DONE closes it and renames it into place. STAT reports a path's mode and
 * size. Any error sends FAIL with a reason, removes the partial file and finishes the outbox.
 * After that, all later data is ignored.
 */
#include "sync_service.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codec.h"
#include "wire.h"

namespace tvsim {

namespace {

// The sync sub-protocol: STAT, SEND + DATA... + DONE, QUIT.
class SyncService : public Service {
 public:
  explicit SyncService(Tv& tv) : tv_(tv) {}

  void onData(std::string_view data) override {
    if (ended_) return;
    // Records are taken straight from the packet; only a record split across packets is kept.
    bool kept = !buf_.empty();
    if (kept) buf_.append(data);
    std::string_view in = kept ? std::string_view(buf_) : data;
    std::size_t pos = 0;
    while (!ended_ && in.size() - pos >= wire::kSyncHeaderSize) {
      std::uint32_t id = wire::le32(in.data() + pos), value = wire::le32(in.data() + pos + 4);
      std::size_t need = wire::kSyncHeaderSize;
      bool carries = id == wire::kSyncStat || id == wire::kSyncSend || id == wire::kSyncData;
      if (carries) {
        // SEND's whole "path,mode" counts against the path limit, as on the TV.
        std::uint32_t limit = id == wire::kSyncData ? wire::kSyncDataMax : wire::kSyncPathMax;
        // The length is checked before the body arrives, so an oversized record fails at once and
        // is never buffered.
        if (value > limit) return fail(id == wire::kSyncData ? "oversize data message" : "path too long");
        need += value;
      }
      // A record whose body has not fully arrived stays for the next packet. For example, 8 header
      // bytes plus 3 of a 100-byte body leave pos unmoved, and all 11 bytes are kept.
      if (in.size() - pos < need) break;
      std::string_view body = in.substr(pos + wire::kSyncHeaderSize, need - wire::kSyncHeaderSize);
      pos += need;
      handle(id, body);
    }
    if (kept)
      buf_.erase(0, pos);
    else
      buf_.assign(data.substr(pos));
  }

 private:
  void end() {
    ended_ = true;
    out->finish();
  }

  void fail(const std::string& why) {
    file_.reset();
    // The partial ".part" file is deleted, so a failed push leaves nothing at the target or beside
    // it.
    if (!temp_.empty()) std::filesystem::remove(temp_);
    temp_.clear();
    out->put(wire::syncRequest(wire::kSyncFail, why));
    end();
  }

  void handle(std::uint32_t id, std::string_view body) {
    if (id == wire::kSyncStat) return stat(body);
    if (id == wire::kSyncSend) return send(body);
    if (id == wire::kSyncData) {
      if (!file_) return fail("DATA without SEND");
      file_->write(body.data(), std::streamsize(body.size()));
      return;
    }
    if (id == wire::kSyncDone) return done();
    if (id == wire::kSyncQuit) return end();
    fail("unknown sync request");
  }

  void stat(std::string_view path) {
    namespace fs = std::filesystem;
    auto local = tv_.localPath(std::string(path), false);
    std::uint32_t mode = 0, size = 0, mtime = 0;
    std::error_code ec;
    if (local && fs::exists(*local, ec)) {
      // Octal type-and-permission bits for a directory or a regular file. A missing or refused
      // path answers with mode, size and mtime all zero.
      mode = fs::is_directory(*local) ? 0040755 : 0100644;
      size = fs::is_directory(*local) ? 0 : std::uint32_t(fs::file_size(*local, ec));
      mtime = 1;
    }
    std::string reply = wire::syncHeader(wire::kSyncStat, mode);
    wire::putLe32(reply, size);
    wire::putLe32(reply, mtime);
    out->put(reply);
  }

  void send(std::string_view pathAndMode) {
    // The last comma splits the path from the mode, so a path may itself contain commas. The mode
    // text is not used.
    std::size_t comma = pathAndMode.rfind(',');
    // A second SEND while a file is still open is also malformed.
    if (comma == std::string::npos || file_) return fail("malformed SEND");
    // A reason is the error text alone, as the daemon sends it; the PC knows the path.
    const std::string target(pathAndMode.substr(0, comma));
    auto local = tv_.localPath(target, true);
    if (!local) return fail(tv_.pushRefusal(target));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(*local).parent_path(), ec);
    // Data goes to "<target>.part" and reaches the final name only on a successful DONE, so an
    // interrupted push never leaves a half-written target.
    temp_ = *local + ".part";
    file_ = std::make_unique<std::ofstream>(temp_, std::ios::binary | std::ios::trunc);
    if (!*file_) return fail(std::strerror(errno));
    final_ = *local;
  }

  void done() {
    if (!file_) return fail("DONE without SEND");
    // The injected failure answers DONE with a full-disk reason and discards what was written.
    if (tv_.config().faults.count(Fault::FailPush)) return fail("No space left on device");
    file_->close();
    bool ok = !file_->fail();
    file_.reset();
    std::error_code ec;
    if (ok) std::filesystem::rename(temp_, final_, ec);
    temp_.clear();
    // A close or rename failure reports the rename's message if there is one, otherwise EIO's
    // text. In both cases fail deletes the partial file.
    if (!ok || ec) return fail(ec ? ec.message() : std::strerror(EIO));
    out->put(wire::syncHeader(wire::kSyncOkay, 0));
  }

  Tv& tv_;
  bool ended_ = false;
  std::string buf_;
  std::unique_ptr<std::ofstream> file_;
  std::string temp_, final_;
};

}  // namespace

std::unique_ptr<Service> openSync(Tv& tv) { return std::make_unique<SyncService>(tv); }

}  // namespace tvsim
