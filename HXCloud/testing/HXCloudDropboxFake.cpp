/*
 * Imitates the Dropbox HTTP API and its OAuth 2 sign-in on a loopback server, with files kept in
 * an HXCloudRemoteModel. Handlers registered in the constructor pass each request to a shared
 * State, which checks headers, picks a branch by route name and reads or changes the model.
 * State's mutex covers its own bookkeeping, such as codes, upload sessions and move jobs, and is
 * released before the model is called. The public setters change that bookkeeping while the server
 * runs, which is how a test provokes paging, slow moves, an expired token or a chosen failure.
 * Process configuration set by configureThisProcess is cleared again by the destructor.
 */
#include "HXCloud/testing/HXCloudDropboxFake.h"

#include <openssl/evp.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "HXCloud/core/HXCloudOAuth2.h"
#include "platform/security/SKConfig.h"

using json = nlohmann::json;
using Request = SKLoopbackHTTPServer::Request;
using Response = SKLoopbackHTTPServer::Response;

namespace {

constexpr const char* kFingerprint = "dropbox";
// The block size of the content hash, 4194304 bytes. The client must use the same one, or hashes
// of files longer than a block would not agree.
constexpr std::size_t kBlock = 4 * 1024 * 1024;
// A files/upload body of exactly 157286400 bytes is still accepted; one byte more is answered with
// 413.
constexpr std::size_t kSingleRequestLimit = 150ull * 1024 * 1024;

// Returns the 32 raw digest bytes, not hex, because contentHash hashes the joined raw digests once
// more. The length is passed explicitly since a digest may contain zero bytes.
std::string sha256(const unsigned char* bytes, std::size_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes, length, digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned so that high ones do not become negative indexes: 0xab gives
  // digits[10] and digits[11], "ab".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string lowered(std::string text) {
  // The unsigned char parameter is needed because std::tolower is undefined for negative values
  // other than EOF, which bytes of UTF-8 text could otherwise become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Response jsonAnswer(const json& body, int status = 200) {
  Response r;
  r.status = status;
  r.body = body.dump();
  return r;
}

Response textAnswer(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.body = text;
  r.contentType = "text/plain; charset=utf-8";
  return r;
}

// A 409 route error as the service sends it: the summary and the union.
Response routeError(const std::string& summary, const json& error) {
  return jsonAnswer(json{{"error_summary", summary}, {"error", error}}, 409);
}

json tagged(const std::string& tag) { return json{{".tag", tag}}; }

// The member's name appears both as the tag and as the key of the nested reason: "path" gives
// {".tag": "path", "path": {".tag": "not_found"}}.
json lookupNotFound(const std::string& member) {
  return json{{".tag", member}, {member, tagged("not_found")}};
}

json writeConflict(const std::string& what) {
  return json{{".tag", "conflict"}, {"conflict", tagged(what)}};
}

// Splits "/a/b/c" into its parent path and its last name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  // "/a.pdf" gives an empty parent and "a.pdf"; folderMadeAt takes the empty parent as the root.
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The root, an empty string, does not pass, so a route that accepts the root has to test for it
// first. The "\x01" used for a missing path fails here too, as it has no leading slash.
bool validPath(const std::string& path) { return !path.empty() && path[0] == '/' && path.back() != '/'; }

}  // namespace

// The handlers hold this by shared_ptr and do not refer to the fake itself. Methods that take the
// mutex must be called without it, because std::mutex cannot be locked twice by one thread.
struct HXCloudDropboxFake::State {
  std::shared_ptr<HXCloudRemoteModel> model;
  std::mutex mutex;  // guards every field below
  std::size_t pageSize = 2000;
  // Negative: a batch move is carried out and answered at once. Zero or more: it becomes a job
  // that answers "in_progress" that many times before it completes.
  int moveChecks = -1;
  bool tokenExpired = false;
  // Keyed by the full request path, prefix included, with the status and body to answer.
  std::map<std::string, std::pair<int, std::string>> failures;
  // The stored value also holds the redirect address, after a space, so that token can compare
  // both in one step.
  std::map<std::string, std::string> codes;  // authorization code -> code_challenge
  struct Session {
    std::string content;
    bool closed = false;
  };
  std::map<std::string, Session> uploadSessions;
  // The entries are only kept when the job is created; the moves run in the first check that finds
  // checksLeft at 0. The result is then stored for later checks.
  struct Job {
    json entries;
    int checksLeft = 0;
    std::optional<json> result;
  };
  std::map<std::string, Job> jobs;
  std::size_t next = 1;

  // Takes the mutex itself, so callers lock only after it returns. One counter serves codes, jobs
  // and upload sessions, so a number is not used twice.
  std::string newName(const char* prefix) {
    std::lock_guard lock(mutex);
    return prefix + std::to_string(next++);
  }

  // --- Items -------------------------------------------------------------------------------

  json metadataOf(const HXCloudRemoteModel::Item& item, bool withTag) const {
    std::string path = model->pathOf(item.id);
    json m;
    if (withTag) m[".tag"] = item.isFolder ? "folder" : "file";
    m["name"] = item.name;
    m["path_lower"] = lowered(path);
    m["path_display"] = path;
    m["id"] = item.id;
    if (!item.isFolder) {
      m["client_modified"] = "2026-12-19T06:00:00Z";
      m["server_modified"] = "2026-12-19T06:00:00Z";
      // The revision changes with the item's version: version 3 gives "03a1b2c3d4".
      m["rev"] = "0" + std::to_string(item.version) + "a1b2c3d4";
      m["size"] = item.content.size();
      // An item put straight into the model may carry no fingerprint for this service, so its hash
      // is then computed from the content.
      auto hash = item.fingerprints.find(kFingerprint);
      m["content_hash"] = hash != item.fingerprints.end() ? hash->second : contentHash(item.content);
    }
    return m;
  }

  // The folder at `path`, made with its parents when missing (as uploads and folder creation
  // do); none when a file is in the way.
  std::optional<HXCloudRemoteModel::Item> folderMadeAt(const std::string& path) {
    // The walk starts at the root, so an empty path returns the root, and empty names from doubled
    // slashes are skipped. For "/a/b" it looks up or makes "a", then "b" inside it.
    auto current = model->item(HXCloudRemoteModel::kRootId);
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      std::string name = path.substr(start, slash - start);
      start = slash + 1;
      if (name.empty()) continue;
      auto child = model->childNamed(current->id, name, true);
      if (!child) child = model->item(model->addFolder(current->id, name));
      // A refusal leaves no new folders behind: a folder just made is empty, so a file can be in
      // the way only before the first one is created.
      if (!child->isFolder) return std::nullopt;
      current = child;
    }
    return current;
  }

  // Stores content at `path` in `mode`: the stored file's metadata, or the route error.
  Response store(const std::string& path, const json& mode, std::string content, bool sessionFinish) {
    // The mode comes either as a bare string or as an object with a tag; an object without one
    // counts as "add". Any other type throws a JSON exception, which answer turns into a 400.
    std::string modeTag = mode.is_string() ? mode.get<std::string>() : mode.value(".tag", "add");
    // The two callers expect different shapes. Finishing a session nests the reason under "path",
    // while a plain upload has it under "reason", next to an upload session id.
    auto pathError = [&](const json& reason) {
      if (sessionFinish) return routeError("path/" + reason[".tag"].get<std::string>() + "/", json{{".tag", "path"}, {"path", reason}});
      return routeError("path/" + reason[".tag"].get<std::string>() + "/",
                        json{{".tag", "path"}, {"reason", reason}, {"upload_session_id", "pid_upload_session:fake"}});
    };
    if (!validPath(path)) return pathError(tagged("malformed_path"));
    auto [parentPath, name] = splitPath(path);
    auto parent = folderMadeAt(parentPath);
    if (!parent) return pathError(writeConflict("file_ancestor"));
    // Computed before the content is moved into the model, after which the string can no longer be
    // relied on.
    std::map<std::string, std::string> hashes{{kFingerprint, contentHash(content)}};
    if (auto existing = model->childNamed(parent->id, name, true)) {
      if (existing->isFolder) return pathError(writeConflict("folder"));
      // Identical content succeeds in every mode and leaves the stored item alone. Different
      // content is a conflict under "add" only.
      bool same = existing->content == content;
      if (modeTag == "add" && !same) return pathError(writeConflict("file"));
      if (!same) model->replaceContent(existing->id, std::move(content), hashes);
      // Read from the model again, because existing was fetched before the replacement.
      return jsonAnswer(metadataOf(*model->item(existing->id), false));
    }
    std::string id = model->addFile(parent->id, name, std::move(content), hashes);
    return jsonAnswer(metadataOf(*model->item(id), false));
  }

  // Returns the moved item's metadata, or nothing with failure filled in; failure is meaningful
  // only in the second case. Both move_v2 and the batches use it, each wrapping failure in its own
  // way.
  std::optional<json> relocate(const std::string& from, const std::string& to, json& failure) {
    auto source = model->itemAtPath(from, true);
    if (!validPath(from) || !source) {
      failure = lookupNotFound("from_lookup");
      return std::nullopt;
    }
    if (!validPath(to)) {
      failure = json{{".tag", "to"}, {"to", tagged("malformed_path")}};
      return std::nullopt;
    }
    auto [parentPath, name] = splitPath(to);
    auto parent = folderMadeAt(parentPath);
    if (!parent) {
      failure = json{{".tag", "to"}, {"to", writeConflict("file_ancestor")}};
      return std::nullopt;
    }
    auto existing = model->childNamed(parent->id, name, true);
    // A different item already holds the target name, so the error says whether it is a folder or
    // a file.
    if (existing && existing->id != source->id) {
      failure = json{{".tag", "to"}, {"to", writeConflict(existing->isFolder ? "folder" : "file")}};
      return std::nullopt;
    }
    // Here the hit is the source itself. With the very same spelling there is nothing to move; a
    // change of letter case alone, "doc.pdf" to "Doc.pdf", goes on to the move.
    if (existing && existing->name == name) {
      failure = tagged("duplicated_or_nested_paths");
      return std::nullopt;
    }
    model->moveItem(source->id, parent->id, name);
    return metadataOf(*model->item(source->id), true);
  }

  // The cursor carries the folder and the next index. Five entries at page size 2 give cursors
  // ending in 2, 4 and 5, the last with has_more false. The children are read anew for each page,
  // and an offset past the end gives an empty page.
  Response listPage(const std::string& folderId, std::size_t offset) {
    auto entries = model->children(folderId);
    std::size_t size;
    {
      std::lock_guard lock(mutex);
      size = pageSize;
    }
    json page = json::array();
    std::size_t end = std::min(entries.size(), offset + size);
    for (std::size_t i = offset; i < end; ++i) page.push_back(metadataOf(entries[i], true));
    bool more = end < entries.size();
    return jsonAnswer(json{{"entries", page}, {"cursor", "cursor:" + folderId + ":" + std::to_string(end)}, {"has_more", more}});
  }

  // --- Routes ------------------------------------------------------------------------------

  Response answer(const std::string& route, const Request& r) {
    HXCloudRemoteModel::RequestScope counted(*model);
    // Covers the typed reads in all branches: {"path": 3} makes value() throw, and the client gets
    // a 400 instead of the exception leaving the handler.
    try {
      return answerCounted(route, r);
    } catch (const json::exception& e) {
      // A member of the wrong type: the service's own words for a body it cannot read.
      return textAnswer(400, "Error in call to API function \"" + route + "\": request body: " + e.what());
    }
  }

  Response answerCounted(const std::string& route, const Request& r) {
    {
      std::lock_guard lock(mutex);
      // Forced failures come before the token checks, so a test gets its chosen status whatever
      // the request's headers say.
      auto failing = failures.find(r.path);
      if (failing != failures.end()) {
        Response fail;
        fail.status = failing->second.first;
        fail.body = failing->second.second;
        return fail;
      }
      if (r.headers.count("Authorization") == 0 || r.headers.at("Authorization") != std::string("Bearer ") + kAccessToken)
        return jsonAnswer(json{{"error_summary", "invalid_access_token/"}, {"error", tagged("invalid_access_token")}}, 401);
      if (tokenExpired)
        return jsonAnswer(json{{"error_summary", "expired_access_token/"}, {"error", tagged("expired_access_token")}}, 401);
    }
    // Content routes carry their JSON arguments in a header because the body is the file's bytes;
    // the other routes carry them in the body.
    bool content = r.path.rfind("/content/", 0) == 0;
    json arguments;
    if (content) {
      auto header = r.headers.find("Dropbox-API-Arg");
      if (header == r.headers.end()) return textAnswer(400, "Error in call to API function \"" + route + "\": Must provide HTTP header \"Dropbox-API-Arg\" or URL parameter \"arg\".");
      // With exceptions off, a bad text gives a discarded value, so it can be told apart from
      // valid JSON with a member of the wrong type.
      arguments = json::parse(header->second, nullptr, false);
      if (arguments.is_discarded()) return textAnswer(400, "Error in call to API function \"" + route + "\": Dropbox-API-Arg could not decode input as JSON");
      // A download sends no file data, so no content type is demanded of it.
      if (route != "files/download") {
        auto type = r.headers.find("Content-Type");
        if (type == r.headers.end() || type->second != "application/octet-stream")
          return textAnswer(400, "Error in call to API function \"" + route + "\": Bad HTTP \"Content-Type\" header. Expecting \"application/octet-stream\".");
      }
    } else {
      auto type = r.headers.find("Content-Type");
      // Only the start is compared, so "application/json; charset=utf-8" passes.
      if (type == r.headers.end() || type->second.rfind("application/json", 0) != 0)
        return textAnswer(400, "Error in call to API function \"" + route + "\": Bad HTTP \"Content-Type\" header. Expecting \"application/json\".");
      arguments = json::parse(r.body, nullptr, false);
      if (arguments.is_discarded()) return textAnswer(400, "Error in call to API function \"" + route + "\": request body: could not decode input as JSON");
    }
    // A missing key, or arguments that are no object, gives "\x01" rather than an empty string,
    // since an empty path means the root in files/list_folder.
    auto path = [&](const char* key) { return arguments.is_object() ? arguments.value(key, std::string("\x01")) : std::string("\x01"); };

    if (route == "users/get_current_account") {
      // The body has to be the literal null. An empty body has already been refused above as
      // undecodable.
      if (!arguments.is_null()) return textAnswer(400, "Error in call to API function \"users/get_current_account\": request body: expected null");
      return jsonAnswer(json{{"account_id", kAccountId},
                             {"name", {{"given_name", "Franz"}, {"surname", "Ferdinand"}, {"display_name", "Franz Ferdinand"}}},
                             {"email", kEmail}, {"email_verified", true}, {"disabled", false}});
    }
    if (route == "files/list_folder") {
      std::string p = path("path");
      if (p == "/") return textAnswer(400, "Error in call to API function \"files/list_folder\": request body: path: Specify the root folder as an empty string rather than as \"/\".");
      if (p != "" && !validPath(p)) return routeError("path/malformed_path/", json{{".tag", "path"}, {"path", tagged("malformed_path")}});
      auto folder = model->itemAtPath(p, true);
      if (!folder) return routeError("path/not_found/", lookupNotFound("path"));
      if (!folder->isFolder) return routeError("path/not_folder/", json{{".tag", "path"}, {"path", tagged("not_folder")}});
      return listPage(folder->id, 0);
    }
    if (route == "files/list_folder/continue") {
      std::string cursor = path("cursor");
      // The last colon is searched for, so folder ids may contain colons: "cursor:id:7:2000" gives
      // folder "id:7" and offset 2000. The prefix is 7 characters long, so a last colon at index 6
      // means the offset part is missing.
      auto colon = cursor.rfind(':');
      if (cursor.rfind("cursor:", 0) != 0 || colon == std::string::npos || colon < 7) return routeError("reset/", tagged("reset"));
      std::string folderId = cursor.substr(7, colon - 7);
      if (!model->item(folderId)) return routeError("reset/", tagged("reset"));
      return listPage(folderId, std::stoul(cursor.substr(colon + 1)));
    }
    if (route == "files/create_folder_v2") {
      std::string p = path("path");
      if (!validPath(p)) return routeError("path/malformed_path/", json{{".tag", "path"}, {"path", tagged("malformed_path")}});
      // Checked before folderMadeAt, which returns a folder that already exists just as if it had
      // made it.
      if (auto existing = model->itemAtPath(p, true))
        return routeError(std::string("path/conflict/") + (existing->isFolder ? "folder" : "file") + "/",
                          json{{".tag", "path"}, {"path", writeConflict(existing->isFolder ? "folder" : "file")}});
      auto made = folderMadeAt(p);
      if (!made) return routeError("path/conflict/file_ancestor/", json{{".tag", "path"}, {"path", writeConflict("file_ancestor")}});
      return jsonAnswer(json{{"metadata", metadataOf(*made, false)}});
    }
    if (route == "files/get_metadata") {
      std::string p = path("path");
      if (p == "") return textAnswer(400, "Error in call to API function \"files/get_metadata\": request body: path: The root folder is unsupported.");
      auto found = validPath(p) ? model->itemAtPath(p, true) : std::nullopt;
      if (!found) return routeError("path/not_found/", lookupNotFound("path"));
      return jsonAnswer(metadataOf(*found, true));
    }
    if (route == "files/delete_v2") {
      std::string p = path("path");
      auto found = validPath(p) ? model->itemAtPath(p, true) : std::nullopt;
      if (!found) return routeError("path_lookup/not_found/", lookupNotFound("path_lookup"));
      // Taken before the removal, because the path is worked out from the model by the item's id.
      json m = metadataOf(*found, true);
      model->remove(found->id);
      return jsonAnswer(json{{"metadata", m}});
    }
    if (route == "files/move_v2") {
      json failure;
      auto moved = relocate(path("from_path"), path("to_path"), failure);
      if (!moved) return routeError(failure[".tag"].get<std::string>() + "/", failure);
      return jsonAnswer(json{{"metadata", *moved}});
    }
    if (route == "files/move_batch_v2") {
      // Indexing a non-const object adds a null member when "entries" is missing, so is_array() is
      // simply false and nothing throws.
      if (!arguments.is_object() || !arguments["entries"].is_array()) return textAnswer(400, "Error in call to API function \"files/move_batch_v2\": request body: missing required field 'entries'");
      int checks;
      {
        std::lock_guard lock(mutex);
        checks = moveChecks;
      }
      if (checks < 0) return jsonAnswer(json{{".tag", "complete"}, {"entries", runBatch(arguments["entries"])}});
      // The id is fetched before the lock on the next line, since newName locks the same mutex.
      std::string id = newName("dbjid:job-");
      std::lock_guard lock(mutex);
      jobs[id] = Job{arguments["entries"], checks, std::nullopt};
      return jsonAnswer(json{{".tag", "async_job_id"}, {"async_job_id", id}});
    }
    if (route == "files/move_batch/check_v2") {
      std::string id = path("async_job_id");
      json entries;
      {
        std::lock_guard lock(mutex);
        auto job = jobs.find(id);
        if (job == jobs.end()) return routeError("invalid_async_job_id/", tagged("invalid_async_job_id"));
        // With moveChecks at 2, the first two checks answer "in_progress" and the third runs the
        // moves; at 0 the first check runs them.
        if (job->second.checksLeft > 0) {
          --job->second.checksLeft;
          return jsonAnswer(tagged("in_progress"));
        }
        // A finished job repeats its stored answer. Running the batch again would look for files
        // that have already left their old paths.
        if (job->second.result) return jsonAnswer(json{{".tag", "complete"}, {"entries", *job->second.result}});
        entries = job->second.entries;
      }
      json result = runBatch(entries);
      std::lock_guard lock(mutex);
      jobs[id].result = result;
      return jsonAnswer(json{{".tag", "complete"}, {"entries", result}});
    }
    if (route == "files/upload") {
      if (r.body.size() > kSingleRequestLimit) return textAnswer(413, "Request body too large");
      return store(path("path"), arguments.is_object() ? arguments.value("mode", json("add")) : json("add"), r.body, false);
    }
    if (route == "files/upload_session/start") {
      std::string id = newName("pid_upload_session:");
      std::lock_guard lock(mutex);
      // The opening request may already carry data, so the next offset the client sends must equal
      // the length of this body.
      uploadSessions[id] = Session{r.body, arguments.value("close", false)};
      return jsonAnswer(json{{"session_id", id}});
    }
    if (route == "files/upload_session/append_v2" || route == "files/upload_session/finish") {
      json cursor = arguments.is_object() ? arguments.value("cursor", json()) : json();
      std::string id = cursor.is_object() ? cursor.value("session_id", std::string()) : std::string();
      std::uint64_t offset = cursor.is_object() ? cursor.value("offset", std::uint64_t{0}) : 0;
      std::string whole;
      {
        std::lock_guard lock(mutex);
        auto session = uploadSessions.find(id);
        if (session == uploadSessions.end())
          return routeError("lookup_failed/not_found/", json{{".tag", "lookup_failed"}, {"lookup_failed", tagged("not_found")}});
        // The offset must equal the bytes received so far: after 4194304 bytes the next request
        // has to say 4194304. Otherwise correct_offset tells the client where to resume, wrapped
        // in "lookup_failed" when the route is finish.
        if (offset != session->second.content.size()) {
          json incorrect{{".tag", "incorrect_offset"}, {"correct_offset", session->second.content.size()}};
          if (route == "files/upload_session/finish") return routeError("lookup_failed/incorrect_offset/", json{{".tag", "lookup_failed"}, {"lookup_failed", incorrect}});
          return routeError("incorrect_offset/", incorrect);
        }
        // A finish request may bring the last piece of data itself, so its body is appended before
        // the two routes part.
        session->second.content += r.body;
        if (route == "files/upload_session/append_v2") return jsonAnswer(json(nullptr));
        whole = std::move(session->second.content);
        // The session ends before the content is stored, so a commit refused by store uses it up
        // as well.
        uploadSessions.erase(session);
      }
      json commit = arguments.value("commit", json::object());
      // A commit without a path gets "\x01", which store refuses as malformed.
      return store(commit.value("path", std::string("\x01")), commit.value("mode", json("add")), std::move(whole), true);
    }
    if (route == "files/download") {
      std::string p = path("path");
      auto found = validPath(p) ? model->itemAtPath(p, true) : std::nullopt;
      if (!found) return routeError("path/not_found/", lookupNotFound("path"));
      if (found->isFolder) return routeError("path/not_file/", json{{".tag", "path"}, {"path", tagged("not_file")}});
      Response file;
      file.body = found->content;
      file.contentType = "application/octet-stream";
      file.headers["Dropbox-API-Result"] = metadataOf(*found, false).dump(-1, ' ', true);
      return file;
    }
    return textAnswer(400, "Unknown API function: \"" + route + "\"");
  }

  // Entries run in order and each has its own outcome: a failure neither stops nor undoes the
  // others. There is one result per entry, in the same order, so a client can pair them by
  // position.
  json runBatch(const json& entries) {
    json results = json::array();
    for (const auto& entry : entries) {
      json failure;
      auto moved = relocate(entry.value("from_path", std::string("\x01")), entry.value("to_path", std::string("\x01")), failure);
      if (moved) results.push_back(json{{".tag", "success"}, {"success", *moved}});
      else results.push_back(json{{".tag", "failure"}, {"failure", {{".tag", "relocation_error"}, {"relocation_error", failure}}}});
    }
    return results;
  }

  // --- OAuth 2 -----------------------------------------------------------------------------

  Response authorize(const Request& r) {
    auto param = [&](const char* name) { return r.parameter(name).value_or(""); };
    if (param("client_id") != kAppKey || param("response_type") != "code" || param("code_challenge_method") != "S256" ||
        param("code_challenge").empty() || param("redirect_uri").empty())
      return textAnswer(400, "Invalid authorization request");
    std::string code = newName("loopback-code-");
    {
      std::lock_guard lock(mutex);
      // Both values are kept because the exchange must later present a verifier that hashes to
      // this challenge, together with the same redirect address.
      codes[code] = param("code_challenge") + " " + param("redirect_uri");
    }
    Response redirect;
    redirect.status = 302;
    redirect.contentType = "text/html";
    // The state goes back as it came, so the client can tie the answer to its own request.
    redirect.headers["Location"] = param("redirect_uri") + "?" +
                                   HXCloudFormEncode({{"code", code}, {"state", param("state")}});
    return redirect;
  }

  Response token(const Request& r) {
    // The body has the form of a query string, so it is put behind a dummy address to reuse the
    // URL parser.
    auto form = HXCloudQueryParameters(*URL::URLWithString("http://x/?" + r.body));
    std::string expected;
    {
      std::lock_guard lock(mutex);
      auto found = codes.find(form["code"]);
      if (found != codes.end()) {
        expected = found->second;
        // The code is used up by the lookup itself, even if the checks below then refuse the
        // exchange.
        codes.erase(found);  // a code is exchanged once
      }
    }
    // An unknown code leaves expected empty, which is tested separately from a verifier or
    // redirect address that does not match.
    if (form["grant_type"] != "authorization_code" || form["client_id"] != kAppKey || expected.empty() ||
        expected != HXCloudCodeChallengeS256(form["code_verifier"]) + " " + form["redirect_uri"])
      return jsonAnswer(json{{"error", "invalid_grant"}, {"error_description", "code doesn't exist or has expired"}}, 400);
    return jsonAnswer(json{{"access_token", kAccessToken},
                           {"token_type", "bearer"},
                           {"expires_in", 14400},
                           {"refresh_token", "loopback-refresh-token"},
                           {"scope", "account_info.read files.content.read files.content.write files.metadata.read"},
                           {"uid", "12345"},
                           {"account_id", kAccountId}});
  }
};

// Hashes each block, joins the raw digests and hashes those. 10 MiB makes blocks of 4, 4 and 2
// MiB, so 96 bytes of digests and 64 hex digits in the end. Empty content has no blocks and gives
// the hash of an empty string.
std::string HXCloudDropboxFake::contentHash(const std::string& content) {
  std::string digests;
  for (std::size_t at = 0; at < content.size(); at += kBlock)
    digests += sha256(reinterpret_cast<const unsigned char*>(content.data()) + at, std::min(kBlock, content.size() - at));
  return hex(sha256(reinterpret_cast<const unsigned char*>(digests.data()), digests.size()));
}

// A null model is replaced by a fresh one; passing a model lets the caller share its contents with
// the fake.
HXCloudDropboxFake::HXCloudDropboxFake(std::shared_ptr<HXCloudRemoteModel> model)
    : model_(model ? std::move(model) : std::make_shared<HXCloudRemoteModel>()), state_(std::make_shared<State>()) {
  state_->model = model_;
  auto state = state_;
  server_.on("GET", "/oauth2/authorize", [state](const Request& r) { return state->authorize(r); });
  server_.on("POST", "/oauth2/token", [state](const Request& r) { return state->token(r); });
  for (const char* route : {"users/get_current_account", "files/list_folder", "files/list_folder/continue",
                            "files/create_folder_v2", "files/get_metadata", "files/delete_v2", "files/move_v2",
                            "files/move_batch_v2", "files/move_batch/check_v2"})
    server_.on("POST", std::string("/api/2/") + route, [state, route = std::string(route)](const Request& r) { return state->answer(route, r); });
  for (const char* route : {"files/upload", "files/upload_session/start", "files/upload_session/append_v2",
                            "files/upload_session/finish", "files/download"})
    server_.on("POST", std::string("/content/2/") + route,
               [state, route = std::string(route)](const Request& r) { return state->answer(route, r); });
  // Started only after all routes are registered, so no request can arrive before its handler. A
  // failed start is kept in started_ rather than thrown.
  started_ = server_.start().ok();
}

HXCloudDropboxFake::~HXCloudDropboxFake() {
  // The server stops before the settings are cleared, and only those this fake set itself are
  // touched. They are removed, not put back to earlier values; only the keys of configuration()
  // matter here.
  server_.stop();
  if (configured_)
    for (const auto& [key, value] : configuration()) SKConfig::setValueForKey(key, std::nullopt);
}

std::string HXCloudDropboxFake::apiURL() const { return server_.URLForPath("/api/2").absoluteString(); }
std::string HXCloudDropboxFake::contentURL() const { return server_.URLForPath("/content/2").absoluteString(); }
std::string HXCloudDropboxFake::authorizeURL() const { return server_.URLForPath("/oauth2/authorize").absoluteString(); }
std::string HXCloudDropboxFake::tokenURL() const { return server_.URLForPath("/oauth2/token").absoluteString(); }

std::vector<std::pair<std::string, std::string>> HXCloudDropboxFake::configuration() const {
  return {{"dropbox.apiURL", apiURL()},
          {"dropbox.contentURL", contentURL()},
          {"dropbox.authorizeURL", authorizeURL()},
          {"dropbox.tokenURL", tokenURL()},
          {"dropbox.appKey", kAppKey}};
}

void HXCloudDropboxFake::configureThisProcess() {
  for (const auto& [key, value] : configuration()) SKConfig::setValueForKey(key, value);
  configured_ = true;
}

// Returns the id of a folder that is already there as well as of a new one, and an empty string
// when a file is in the way.
std::string HXCloudDropboxFake::addFolder(const std::string& path) {
  auto folder = state_->folderMadeAt(path);
  return folder ? folder->id : "";
}

// Unlike an upload, this does not look for an item of the same name first. The fingerprint is
// stored at once, so later metadata need not compute it.
std::string HXCloudDropboxFake::addFile(const std::string& path, const std::string& content) {
  auto [parentPath, name] = splitPath(path);
  auto parent = state_->folderMadeAt(parentPath);
  if (!parent) return "";
  return model_->addFile(parent->id, name, content, {{kFingerprint, contentHash(content)}});
}

void HXCloudDropboxFake::setListPageSize(std::size_t entries) {
  std::lock_guard lock(state_->mutex);
  // At least 1, because a page size of 0 would return an empty page with has_more set and the same
  // cursor again, without end.
  state_->pageSize = std::max<std::size_t>(entries, 1);
}

// Applies to batches sent from now on; jobs already created keep the count they started with.
void HXCloudDropboxFake::setMoveChecksBeforeCompletion(int checks) {
  std::lock_guard lock(state_->mutex);
  state_->moveChecks = checks;
}

// Lasts as long as the fake does: a new sign-in neither clears the flag nor hands out a different
// access token.
void HXCloudDropboxFake::expireToken() {
  std::lock_guard lock(state_->mutex);
  state_->tokenExpired = true;
}

// Status 0 removes a forced failure. The path is the full one, such as "/content/2/files/upload",
// and the sign-in addresses are not affected, since authorize and token do not consult this map.
void HXCloudDropboxFake::failRoute(const std::string& path, int status, const std::string& body) {
  std::lock_guard lock(state_->mutex);
  if (status == 0) state_->failures.erase(path);
  else state_->failures[path] = {status, body};
}
