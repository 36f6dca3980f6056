// The cloud-storage exports end to end: a standalone Context on real files, and a Context whose
// cloud storage is the local-service back end against a scripted service (conflicts exist only
// there).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/cloudstorage/cloudstorageplatformwindows.h"
#include "qvn_CloudStorage.h"
#include "qvn_Core.h"
#include "qvn_Error.h"
#include "qvn_Message.h"
#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "standalone/standaloneplatform.h"
#include "support/fakeplatform.h"
#include "support/largestallocation.h"
#include "support/privatetempdir.h"
#include "support/runtimefakes.h"
#include "tests/features/cloudstorage/cloudstoragetesthelpers.h"
#include "tests/features/cloudstorage/fakelocalservice.h"

using namespace CloudStorageTest;
using QVN::Platform::Context;

// Every StandalonePlatform of this program keeps its saves under a private $TMPDIR.
static ::testing::Environment* const kPrivateTmpdir =
    ::testing::AddGlobalTestEnvironment(new PrivateTmpdirEnvironment);

namespace {

const char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// A published Context over `platform` with four request workers; messages are collected by
// request id.
class CloudStorageContext {
public:
    // Stores no pointer to the Context: CreateAndInitialize publishes it globally, and the exports
    // find it there. The platform is moved into the components, so the Context owns it from then
    // on and a test can reach it only through pointers it kept itself.
    explicit CloudStorageContext(std::unique_ptr<QVN::Platform::PlatformIntegration> platform) {
        QVN::Platform::ContextComponents components;
        components.userId = 42;
        components.platform = std::move(platform);
        Context::CreateAndInitialize(
            std::make_unique<QVN::Platform::ThreadPoolRequestProcessors>(4, 1),
            std::move(components));
    }
    // Frees every collected message, including those Answer has handed out. Tests must therefore
    // not free a handle themselves, nor use one, or a string read from it, after this object is
    // gone. The body runs before scope_ is destroyed.
    ~CloudStorageContext() {
        for (auto& entry : early_) qvn_FreeMessage(entry.second);
    }

    // The message of request `id`, waiting at most a few seconds; null when none came. Owned by
    // this object until it goes.
    qvnMessageHandle Answer(qvnRequest id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // A zero id is reported as a failure, but the wait below still runs to its timeout.
        EXPECT_NE(id, 0u);
        // Each try empties the whole queue and files every message under its request id before
        // looking for the wanted one. Requests may thus finish in any order: if the answer to s2
        // arrives while the test waits for s1, it stays in early_ and the later call for s2 finds
        // it at once.
        WaitUntil(
            [&] {
                while (qvnMessageHandle m = qvn_PopMessage()) {
                    early_.emplace(qvn_Message_GetRequestID(m), m);
                }
                return early_.count(id) != 0;
            },
            timeout);
        // The entry stays in the map, so asking again for the same id gives the message again
        // without a new wait.
        auto it = early_.find(id);
        return it == early_.end() ? nullptr : it->second;
    }

    // The error message text of request `id`, checking its type and code.
    void ExpectErrorAnswer(qvnRequest id, qvnMessageType type, const std::string& text,
                           int32_t code = 1) {
        qvnMessageHandle m = Answer(id);
        // An ASSERT in a helper ends only the helper; the calling test goes on with its next step.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(qvn_Message_GetType(m), type);
        ASSERT_TRUE(qvn_Message_IsError(m));
        const qvnErrorHandle e = qvn_Message_GetError(m);
        EXPECT_STREQ(qvn_Error_GetMessage(e), text.c_str());
        EXPECT_EQ(qvn_Error_GetCode(e), code);
        // Every error checked through this helper must carry the HTTP code -1, also those whose
        // error code is not 1.
        EXPECT_EQ(qvn_Error_GetHttpCode(e), -1);
    }

    // The loaded bytes of a successful load answer.
    std::string LoadedBytes(qvnRequest id, qvnMessageType type) {
        qvnMessageHandle m = Answer(id);
        // ASSERT macros need a void function, so this helper uses EXPECT and returns a marker
        // text. The marker then appears in the caller's failed comparison and tells a missing
        // answer or an error from wrong bytes.
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return "<no answer>";
        EXPECT_EQ(qvn_Message_GetType(m), type);
        if (qvn_Message_IsError(m))
            return std::string("<error> ") + qvn_Error_GetMessage(qvn_Message_GetError(m));
        const qvnCloudStorageDataHandle data = qvn_Message_GetCloudStorageData(m);
        const char* bytes = static_cast<const char*>(qvn_CloudStorageData_GetData(data));
        // Built from pointer and size, so zero bytes inside a save survive; "first\0save" comes
        // back with all ten bytes.
        return std::string(bytes, bytes + qvn_CloudStorageData_GetDataSize(data));
    }

private:
    // Declared before early_ and therefore destroyed after it.
    GlobalContextScope scope_;
    // A multimap keeps a second message that carries the same id. A plain map would refuse it, and
    // its handle would be lost without being freed.
    std::multimap<qvnRequest, qvnMessageHandle> early_;
};

// The URL and token only satisfy the constructor as far as these tests go: no test starts a
// service for them, and the saves live in files.
std::unique_ptr<QVN::Platform::StandalonePlatform> Standalone() {
    return std::make_unique<QVN::Platform::StandalonePlatform>("https://127.0.0.1:1", "token");
}

}  // namespace

// Save, list, read metadata, load and delete on a standalone Context.
TEST(CloudStorageExportsStandalone, SaveListLoadAndDelete) {
    CloudStorageContext ctx(Standalone());
    // The explicit length keeps the embedded zero: 5 bytes, the zero and 4 more make 10. A save or
    // load that treated the data as a C string would lose the second half.
    const std::string first("first\0save", 10);
    const std::string second = "second";
    const std::string other = "other bucket";
    // The three saves cover extra data as text, as null and as an empty string. They also use
    // "slot1" in two buckets, and "saves" is a prefix of "saves2", so a listing that matched
    // buckets by prefix would return three entries instead of two.
    const qvnRequest s1 = qvn_CloudStorage_Save("saves", "slot1", first.data(),
                                                static_cast<unsigned>(first.size()), 3, "level 2");
    const qvnRequest s2 = qvn_CloudStorage_Save("saves", "slot2", second.data(),
                                                static_cast<unsigned>(second.size()), 4, nullptr);
    const qvnRequest s3 = qvn_CloudStorage_Save("saves2", "slot1", other.data(),
                                                static_cast<unsigned>(other.size()), 5, "");
    std::string path1;
    // All three requests were issued before the first wait, so several workers may be saving at
    // once; the loop does not depend on which one finishes first.
    for (qvnRequest id : {s1, s2, s3}) {
        qvnMessageHandle m = ctx.Answer(id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(qvn_Message_GetType(m), qvnMessage_CloudStorage_Save);
        ASSERT_FALSE(qvn_Message_IsError(m)) << qvn_Error_GetMessage(qvn_Message_GetError(m));
        const qvnCloudStorageUpdateResponseHandle r = qvn_Message_GetCloudStorageUpdateResponse(m);
        EXPECT_EQ(qvn_CloudStorageUpdateResponse_GetStatus(r), qvnCloudStorageUpdateStatus_Ok);
        // On the standalone platform the version handle is the path of the stored file. The test
        // uses it to read the ".meta" file beside it and later to see that the delete removed the
        // file.
        if (id == s1) path1 = qvn_CloudStorageUpdateResponse_GetVersionHandle(r);
    }
    ASSERT_FALSE(path1.empty());
    EXPECT_EQ(ParseText(ReadFile(path1 + ".meta"))["checksum"].asString(),
              QVN::Platform::Sha1Hex(first.data(), first.size()));

    // The listing holds exactly the bucket asked for.
    qvnMessageHandle list = ctx.Answer(qvn_CloudStorage_LoadBucketMetadata("saves"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(qvn_Message_GetType(list), qvnMessage_CloudStorage_LoadBucketMetadata);
    const qvnCloudStorageMetadataArrayHandle array = qvn_Message_GetCloudStorageMetadataArray(list);
    // An ASSERT, since elements 0 and 1 are read below.
    ASSERT_EQ(qvn_CloudStorageMetadataArray_GetSize(array), 2u);
    EXPECT_FALSE(qvn_CloudStorageMetadataArray_HasNextPage(array));
    // Without a next page the export returns request id 0, so there is no answer to wait for.
    EXPECT_EQ(qvn_CloudStorage_GetNextCloudStorageMetadataArrayPage(array), 0u);
    // The order slot1, slot2 is expected whichever of the two saves finished first.
    const qvnCloudStorageMetadataHandle e0 = qvn_CloudStorageMetadataArray_GetElement(array, 0);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(e0), "slot1");
    EXPECT_EQ(qvn_CloudStorageMetadata_GetDataSize(e0), 10u);
    EXPECT_EQ(qvn_CloudStorageMetadata_GetCounter(e0), 3);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetExtraData(e0), "level 2");
    EXPECT_EQ(qvn_CloudStorageMetadata_GetStatus(e0), qvnCloudStorageDataStatus_InSync);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetVersionHandle(e0), path1.c_str());
    // A rough lower bound is enough to show that a real time was stored, without comparing against
    // the clock.
    EXPECT_GT(qvn_CloudStorageMetadata_GetSaveTime(e0), 1600000000u);
    const qvnCloudStorageMetadataHandle e1 = qvn_CloudStorageMetadataArray_GetElement(array, 1);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(e1), "slot2");
    // This slot was saved with null extra data, which reads back as an empty string.
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetExtraData(e1), "");

    qvnMessageHandle meta = ctx.Answer(qvn_CloudStorage_LoadMetadata("saves", "slot1"));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(qvn_Message_GetType(meta), qvnMessage_CloudStorage_LoadMetadata);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetBucket(qvn_Message_GetCloudStorageMetadata(meta)),
                 "saves");

    // The request succeeds although nothing is in conflict. The remote half then carries the key,
    // but a data size of 0 and an empty version handle, which is how a host can tell that there is
    // no remote copy.
    qvnMessageHandle conflict = ctx.Answer(qvn_CloudStorage_LoadConflictMetadata("saves", "slot1"));
    ASSERT_NE(conflict, nullptr);
    const qvnCloudStorageConflictMetadataHandle both =
        qvn_Message_GetCloudStorageConflictMetadata(conflict);
    const qvnCloudStorageMetadataHandle remote = qvn_CloudStorageConflictMetadata_GetRemote(both);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetKey(remote), "slot1");
    EXPECT_EQ(qvn_CloudStorageMetadata_GetDataSize(remote), 0u);
    EXPECT_STREQ(qvn_CloudStorageMetadata_GetVersionHandle(remote), "");

    EXPECT_EQ(
        ctx.LoadedBytes(qvn_CloudStorage_Load("saves", "slot1"), qvnMessage_CloudStorage_Load),
        first);
    // The same key in the other bucket must still load under its own bucket name after the first
    // bucket's slot was read.
    qvnMessageHandle loaded = ctx.Answer(qvn_CloudStorage_Load("saves2", "slot1"));
    ASSERT_NE(loaded, nullptr);
    const qvnCloudStorageDataHandle data = qvn_Message_GetCloudStorageData(loaded);
    EXPECT_STREQ(qvn_CloudStorageData_GetBucket(data), "saves2");
    EXPECT_STREQ(qvn_CloudStorageData_GetKey(data), "slot1");

    qvnMessageHandle deleted = ctx.Answer(qvn_CloudStorage_Delete("saves", "slot1"));
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(qvn_Message_GetType(deleted), qvnMessage_CloudStorage_Delete);
    EXPECT_EQ(qvn_CloudStorageUpdateResponse_GetStatus(
                  qvn_Message_GetCloudStorageUpdateResponse(deleted)),
              qvnCloudStorageUpdateStatus_Ok);
    // The answer to the delete has been received by now, so the file must already be gone; no
    // further wait is needed.
    EXPECT_FALSE(Exists(path1));
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Load("saves", "slot1"), qvnMessage_CloudStorage_Load,
                          "No bucket/key combo found.");
}

// Failures carry the request's own type; standalone version handles never match and
// resolutions always fail.
TEST(CloudStorageExportsStandalone, FailuresCarryTheRequestsType) {
    CloudStorageContext ctx(Standalone());
    const std::string bytes = "x";
    qvnMessageHandle saved =
        ctx.Answer(qvn_CloudStorage_Save("b", "k", bytes.data(), 1, 0, nullptr));
    ASSERT_NE(saved, nullptr);
    // Copied into a string for use in the table below. It is a file path and not JSON, so
    // LoadHandle must refuse even a handle that the platform itself has just returned.
    const std::string localHandle = qvn_CloudStorageUpdateResponse_GetVersionHandle(
        qvn_Message_GetCloudStorageUpdateResponse(saved));

    ctx.ExpectErrorAnswer(qvn_CloudStorage_LoadMetadata("b", "never"),
                          qvnMessage_CloudStorage_LoadMetadata, "No bucket/key combo found.");
    ctx.ExpectErrorAnswer(qvn_CloudStorage_LoadConflictMetadata("never", "k"),
                          qvnMessage_CloudStorage_LoadConflictMetadata,
                          "No bucket/key combo found.");
    struct HandleCase {
        std::string handle;
        const char* error;
    };
    // The cases follow the stages a handle passes. It must parse as a JSON object with both
    // "bucket" and "key" as strings, or it is malformed. Then the named save must exist: key
    // "never" stops there. Last, the whole text must equal the handle of one version: {"bucket":
    // "b", "key": "k"} names a real save but equals neither handle.
    const HandleCase handles[] = {
        {"not json", "Malformed handle."},
        {"[1, 2]", "Malformed handle."},
        {R"({"bucket": 1, "key": "k"})", "Malformed handle."},
        {R"({"bucket": "b"})", "Malformed handle."},
        {localHandle, "Malformed handle."},
        {R"({"bucket": "b", "key": "k"})", "Handle does not match local or remote."},
        {R"({"bucket": "b", "key": "never"})", "No bucket/key combo found."},
    };
    for (const HandleCase& c : handles) {
        SCOPED_TRACE(c.handle);
        ctx.ExpectErrorAnswer(qvn_CloudStorage_LoadHandle(c.handle.c_str()),
                              qvnMessage_CloudStorage_LoadHandle, c.error);
    }
    // The save "b"/"k" exists at this point, so the failure comes from the platform and not from a
    // missing key.
    ctx.ExpectErrorAnswer(qvn_CloudStorage_ResolveKeepLocal("b", "k", "r"),
                          qvnMessage_CloudStorage_ResolveKeepLocal,
                          "Not implemented for Standalone Platform");
    ctx.ExpectErrorAnswer(qvn_CloudStorage_ResolveKeepRemote("b", "k", "r"),
                          qvnMessage_CloudStorage_ResolveKeepRemote,
                          "Not implemented for Standalone Platform");
    qvn_CloudStorage_DebugSyncWithCloud();  // nothing to do in standalone mode
}

// A save of no bytes stores an empty file with the checksum of the empty input.
TEST(CloudStorageExportsStandalone, EmptySave) {
    CloudStorageContext ctx(Standalone());
    // Gives the save a valid pointer, so that only the size is zero.
    const char nothing = 0;
    qvnMessageHandle saved = ctx.Answer(qvn_CloudStorage_Save("b", "empty", &nothing, 0, 1, ""));
    ASSERT_NE(saved, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(saved));
    const std::string path = qvn_CloudStorageUpdateResponse_GetVersionHandle(
        qvn_Message_GetCloudStorageUpdateResponse(saved));
    EXPECT_EQ(ParseText(ReadFile(path + ".meta"))["checksum"].asString(), kEmptySha1);
    // An empty result can only come from a successful load, because LoadedBytes returns a marker
    // text for an error or a missing answer.
    EXPECT_EQ(ctx.LoadedBytes(qvn_CloudStorage_Load("b", "empty"), qvnMessage_CloudStorage_Load),
              "");
}

// The save copies the bytes before the export returns: the host may overwrite and free its
// buffer at once, and the stored save is what the buffer held at the call.
TEST(CloudStorageExportsStandalone, SaveCopiesTheHostsBytes) {
    CloudStorageContext ctx(Standalone());
    auto buffer = std::make_unique<std::string>("checkpoint 7");
    const qvnRequest id = qvn_CloudStorage_Save("b", "copied", buffer->data(),
                                                static_cast<unsigned>(buffer->size()), 1, nullptr);
    // Overwriting before freeing makes a late read visible: freed memory may still hold the old
    // text, but after this line a worker reading the host's buffer would store twelve X
    // characters.
    buffer->assign(buffer->size(), 'X');
    buffer.reset();
    qvnMessageHandle saved = ctx.Answer(id);
    ASSERT_NE(saved, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(saved));
    EXPECT_EQ(ctx.LoadedBytes(qvn_CloudStorage_Load("b", "copied"), qvnMessage_CloudStorage_Load),
              "checkpoint 7");
}

// The user-directory request is dropped by the standalone platform: no answer ever comes,
// while later requests are answered.
TEST(CloudStorageExportsStandalone, UserDirectoryNeverAnswers) {
    CloudStorageContext ctx(Standalone());
    const qvnRequest directory = qvn_CloudStorage2_GetUserDirectoryPath();
    // The request still gets a nonzero id, so a host cannot tell from the id that no answer will
    // come.
    ASSERT_NE(directory, 0u);
    // The delete was issued after the directory request, so its answer shows that requests are
    // still being processed. Only the arrival is checked, as "b"/"k" was never saved in this test.
    ASSERT_NE(ctx.Answer(qvn_CloudStorage_Delete("b", "k")), nullptr);
    // The short timeout matters because a missing answer always uses up the whole wait, which
    // would be ten seconds by default.
    EXPECT_EQ(ctx.Answer(directory, std::chrono::milliseconds(300)), nullptr);
}

namespace {

// Common start of the request names sent to the local service; the tests append
// "request_metadata", "notify_resolution" or "sync".
const char kPrefix[] = "/platform_plugin/cloud_storage/";

// A Context whose cloud storage is the local-service back end over a scripted service.
struct LocalServiceFixture {
    // The pieces are chained by raw pointers: the platform's settings point to storage, and
    // storage points to service. The fixture owns both, so they must outlive the Context, which
    // owns only the platform.
    LocalServiceFixture() : storage(&service) {
        auto platform = std::make_unique<FakePlatform>();
        platform->settings.cloudStorage = &storage;
        ctx = std::make_unique<CloudStorageContext>(std::move(platform));
    }
    // Destroyed first: no request runs against the service or the back end after this.
    ~LocalServiceFixture() { ctx.reset(); }

    PrivateTempDir temp;
    FakeLocalService service;
    QVN::Platform::CloudStoragePlatformWindows storage;
    std::unique_ptr<CloudStorageContext> ctx;
};

// Builds one metadata record as the service would send it, always for bucket "b" and key "k". The
// parameters are the fields the load tests vary. The size is a claim of its own and is not taken
// from the file, so a test can make the two disagree.
Json::Value Record(const std::string& path, const std::string& status, const std::string& handle,
                   uint32_t size) {
    Json::Value r(Json::objectValue);
    r["bucket"] = "b";
    r["checksum"] = "";
    r["counter"] = 1;
    r["data_size"] = size;
    r["extra_data"] = "";
    r["file_path"] = path;
    r["key"] = "k";
    r["save_time"] = 10;
    r["status"] = status;
    r["version_handle"] = handle;
    return r;
}

}  // namespace

// A copy in conflict: the plain load refuses it, both versions load by their handles, and the
// host's resolution reaches the service.
TEST(CloudStorageExportsLocalService, ConflictResolution) {
    LocalServiceFixture f;
    const std::string localPath = f.temp.path() + "/local";
    const std::string remotePath = f.temp.path() + "/remote";
    // The lengths, 5 and 7 bytes, must agree with the sizes given to Record below, because a load
    // compares the file's size with the record.
    WriteFile(localPath, "LOCAL");
    WriteFile(remotePath, "REMOTE!");
    // Both handles name the same bucket and key and differ only in "v". LoadHandle can look up the
    // metadata by bucket and key, but has to compare the full text to pick a version.
    const std::string localHandle = R"({"bucket":"b","key":"k","v":"L"})";
    const std::string remoteHandle = R"({"bucket":"b","key":"k","v":"R"})";
    Json::Value metadata(Json::objectValue);
    metadata["local"] = Record(localPath, "IN_CONFLICT", localHandle, 5);
    metadata["remote"] = Record(remotePath, "IN_CONFLICT", remoteHandle, 7);
    // The reply stays in force until it is replaced: the plain load, the conflict query and both
    // handle loads below are all answered from it.
    f.service.SetReply(std::string(kPrefix) + "request_metadata", metadata);
    Json::Value resolved(Json::objectValue);
    resolved["bucket"] = "b";
    resolved["key"] = "k";
    resolved["status"] = "OK";
    // The scripted answer is the same whichever side the host keeps, so the sent requests checked
    // further down are what tells the two resolutions apart.
    resolved["version_handle"] = remoteHandle;
    f.service.SetReply(std::string(kPrefix) + "notify_resolution", resolved);

    CloudStorageContext& ctx = *f.ctx;
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Load("b", "k"), qvnMessage_CloudStorage_Load,
                          "Data is in conflict.");
    qvnMessageHandle conflict = ctx.Answer(qvn_CloudStorage_LoadConflictMetadata("b", "k"));
    ASSERT_NE(conflict, nullptr);
    const qvnCloudStorageConflictMetadataHandle both =
        qvn_Message_GetCloudStorageConflictMetadata(conflict);
    EXPECT_EQ(qvn_CloudStorageMetadata_GetStatus(qvn_CloudStorageConflictMetadata_GetLocal(both)),
              qvnCloudStorageDataStatus_InConflict);
    EXPECT_STREQ(
        qvn_CloudStorageMetadata_GetVersionHandle(qvn_CloudStorageConflictMetadata_GetRemote(both)),
        remoteHandle.c_str());

    // Loading by handle works while the plain load of the same key is refused, which lets a host
    // look at both versions before it decides.
    EXPECT_EQ(ctx.LoadedBytes(qvn_CloudStorage_LoadHandle(localHandle.c_str()),
                              qvnMessage_CloudStorage_LoadHandle),
              "LOCAL");
    EXPECT_EQ(ctx.LoadedBytes(qvn_CloudStorage_LoadHandle(remoteHandle.c_str()),
                              qvnMessage_CloudStorage_LoadHandle),
              "REMOTE!");

    qvnMessageHandle kept =
        ctx.Answer(qvn_CloudStorage_ResolveKeepRemote("b", "k", remoteHandle.c_str()));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(qvn_Message_GetType(kept), qvnMessage_CloudStorage_ResolveKeepRemote);
    EXPECT_STREQ(qvn_CloudStorageUpdateResponse_GetVersionHandle(
                     qvn_Message_GetCloudStorageUpdateResponse(kept)),
                 remoteHandle.c_str());
    // Keeping the local copy also passes the handle of the remote version. Only the arrival of the
    // answer is checked here.
    ASSERT_NE(ctx.Answer(qvn_CloudStorage_ResolveKeepLocal("b", "k", remoteHandle.c_str())),
              nullptr);
    // Both answers have been received, one after the other, so both requests are recorded and
    // their order is fixed.
    const auto sent = f.service.SentNamed(std::string(kPrefix) + "notify_resolution");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data["location"].asString(), "REMOTE");
    EXPECT_EQ(sent[0].data["remote"].asString(), remoteHandle);
    EXPECT_EQ(sent[1].data["location"].asString(), "LOCAL");

    // Has no request id and no answer. The request is expected in the service's record as soon as
    // the call returns, so it is sent within the call.
    qvn_CloudStorage_DebugSyncWithCloud();
    EXPECT_EQ(f.service.SentNamed(std::string(kPrefix) + "sync").size(), 1u);
}

// Loads check what the service answers: a record without a file, a reply that is not
// metadata, and a file whose length changed.
TEST(CloudStorageExportsLocalService, LoadFailures) {
    LocalServiceFixture f;
    const std::string path = f.temp.path() + "/data";
    WriteFile(path, "abc");
    const std::string handle = R"({"bucket":"b","key":"k"})";
    Json::Value metadata(Json::objectValue);
    // The two records fail in different ways. The local one claims 5 bytes for a file of 3, and
    // the plain load takes it. The remote one has an empty path, and its handle equals the one
    // passed to LoadHandle, so that call selects it and fails before any size is compared.
    metadata["local"] = Record(path, "IN_SYNC", "local", 5);
    metadata["remote"] = Record("", "IN_SYNC", handle, 0);
    f.service.SetReply(std::string(kPrefix) + "request_metadata", metadata);
    CloudStorageContext& ctx = *f.ctx;
    ctx.ExpectErrorAnswer(qvn_CloudStorage_LoadHandle(handle.c_str()),
                          qvnMessage_CloudStorage_LoadHandle, "Data has no file.");
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Load("b", "k"), qvnMessage_CloudStorage_Load,
                          "Failed file size check (found 3 expected 5) on " + path);

    // This text parses as JSON, but "local" is a number instead of a record. Such a reply ends in
    // the error below, with code 10 where the other load failures have 1.
    f.service.SetReply(std::string(kPrefix) + "request_metadata", ParseText(R"({"local": 1})"));
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Load("b", "k"), qvnMessage_CloudStorage_Load,
                          "Server response is not valid JSON.", 10);
    // The service's own error comes through unchanged.
    ctx.ExpectErrorAnswer(qvn_CloudStorage_LoadBucketMetadata("b"),
                          qvnMessage_CloudStorage_LoadBucketMetadata, "Wex not connected");
}

// A platform without cloud storage answers every request with the not-supported error.
TEST(CloudStorageExportsLocalService, PlatformWithoutCloudStorage) {
    // No cloud storage is set on this platform's settings, so the exports have no back end to
    // call. Requests still get an id and an answer of their own type, with code -1.
    CloudStorageContext ctx(std::make_unique<FakePlatform>());
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Load("b", "k"), qvnMessage_CloudStorage_Load,
                          "Not supported on this Platform.", -1);
    const char byte = 1;
    ctx.ExpectErrorAnswer(qvn_CloudStorage_Save("b", "k", &byte, 1, 0, nullptr),
                          qvnMessage_CloudStorage_Save, "Not supported on this Platform.", -1);
    // Produces no answer to check; the call must simply return when there is no storage.
    qvn_CloudStorage_DebugSyncWithCloud();
}

// A record claiming far more bytes than its file holds fails the size check before any memory
// is taken for the claimed size.
TEST(CloudStorageExportsLocalService, LoadChecksTheFileBeforeTakingMemoryForIt) {
    // The measurement depends on allocation hooks that not every build has; without them the final
    // comparison would mean nothing.
    if (!LargestAllocation::Available()) GTEST_SKIP() << "needs the sanitizers' allocation hooks";
    LocalServiceFixture f;
    const std::string path = f.temp.path() + "/data";
    WriteFile(path, "abc");
    // 256 shifted left by 20 is 268435456 bytes, or 256 MiB, and this number must appear in the
    // error text.
    const uint32_t claimed = 256u << 20;
    Json::Value metadata(Json::objectValue);
    metadata["local"] = Record(path, "IN_SYNC", "local", claimed);
    metadata["remote"] = Record("", "IN_SYNC", "remote", 0);
    f.service.SetReply(std::string(kPrefix) + "request_metadata", metadata);
    // Created after the setup, directly before the load it is meant to observe.
    LargestAllocation largest;
    f.ctx->ExpectErrorAnswer(
        qvn_CloudStorage_Load("b", "k"), qvnMessage_CloudStorage_Load,
        "Failed file size check (found 3 expected " + std::to_string(claimed) + ") on " + path);
    // The limit of 1 MiB leaves room for the small allocations of parsing and messages, while a
    // buffer of the claimed size would exceed it 256 times over.
    EXPECT_LT(largest.Bytes(), size_t{1} << 20);
}

namespace {

// What the test and a storage whose Sync waits for the test share; it outlives the storage.
struct SyncGate {
    // Guards all the flags below; changed is notified under it when a thread sets entered, open or
    // destroyed.
    std::mutex mutex;
    std::condition_variable changed;
    // Set when Sync starts and never cleared, so the test cannot miss the start. inSync, in
    // contrast, goes back to false when Sync is about to return.
    bool entered = false;
    bool open = false;
    bool inSync = false;
    bool destroyed = false;
    // The verdict of the test: the destructor copies inSync here, which preserves the state at the
    // moment of destruction.
    bool destroyedDuringSync = false;
};

// Storage whose Sync blocks until the test allows it to return and whose destructor records
// whether a Sync was still running. The data operations only return an error, because the test
// below makes no such request.
class GatedSyncStorage : public QVN::Platform::CloudStoragePlatformIntegration {
public:
    explicit GatedSyncStorage(std::shared_ptr<SyncGate> gate) : gate_(std::move(gate)) {}
    ~GatedSyncStorage() override {
        // Sync gives up the mutex while it waits, so a destructor that runs too early gets the
        // lock, sees inSync still true and records it instead of deadlocking.
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->destroyed = true;
        gate_->destroyedDuringSync = gate_->inSync;
        gate_->changed.notify_all();
    }
    QVN::Platform::Result<std::string> RequestBucketMetadata(const std::string&) override {
        return Refused<std::string>();
    }
    QVN::Platform::Result<std::string> RequestMetadata(const std::string&,
                                                       const std::string&) override {
        return Refused<std::string>();
    }
    QVN::Platform::Result<bool> LoadData(std::vector<uint8_t>*,
                                         const QVN::Platform::CloudStorageMetadata&) override {
        return Refused<bool>();
    }
    QVN::Platform::Result<std::string> SaveData(
        const void*, const QVN::Platform::CloudStorageMetadata&) override {
        return Refused<std::string>();
    }
    QVN::Platform::Result<std::string> DeleteData(const std::string&, const std::string&) override {
        return Refused<std::string>();
    }
    QVN::Platform::Result<std::string> NotifyResolution(const std::string&, const std::string&,
                                                        const std::string&, bool) override {
        return Refused<std::string>();
    }
    // Waits until the test opens the gate; the gate is held here, not through this object.
    void Sync() override {
        // A local copy, because gate_ would be gone if the storage were destroyed during the wait.
        // With it, a teardown that comes too early shows up as a failed expectation and not as an
        // access to freed memory.
        const std::shared_ptr<SyncGate> gate = gate_;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->entered = gate->inSync = true;
        gate->changed.notify_all();
        // Waiting releases the mutex, which the test needs to set open. The predicate also covers
        // a gate that was opened before the wait began.
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->inSync = false;
    }

private:
    // A template, because the overrides return results of different types, Result<std::string> and
    // Result<bool>.
    template <class T>
    static QVN::Platform::Result<T> Refused() {
        return QVN::Platform::Result<T>(QVN::Platform::Error(1, "unused", -1, ""));
    }
    std::shared_ptr<SyncGate> gate_;
};

// A back end that owns its cloud storage, as the real ones do: it goes with the Context.
class PlatformOwningStorage : public FakePlatform {
public:
    explicit PlatformOwningStorage(
        std::unique_ptr<QVN::Platform::CloudStoragePlatformIntegration> s)
        : storage_(std::move(s)) {
        // The settings hold only a raw pointer; storage_ keeps the object alive exactly as long as
        // this platform. As the Context owns the platform, the storage's destructor shows when the
        // teardown destroys it.
        settings.cloudStorage = storage_.get();
    }

private:
    std::unique_ptr<QVN::Platform::CloudStoragePlatformIntegration> storage_;
};

}  // namespace

// A teardown on another thread while the host's thread syncs waits for the sync to return
// before the storage goes.
TEST(CloudStorageExportsLocalService, TeardownWaitsForARunningDebugSync) {
    // Shared with the storage, because the flags are read after the teardown has destroyed it.
    auto gate = std::make_shared<SyncGate>();
    CloudStorageContext ctx(
        std::make_unique<PlatformOwningStorage>(std::make_unique<GatedSyncStorage>(gate)));
    std::thread host([] { qvn_CloudStorage_DebugSyncWithCloud(); });
    {
        // The teardown must not start before the sync is inside the storage. Otherwise it could
        // finish first, and the test would pass without the two ever overlapping. The block ends
        // the lock's life here, so the other threads can take the mutex.
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(
            gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
    }
    // A future can be waited on with a time limit, which a thread join cannot; this lets the test
    // observe that the teardown has not finished yet.
    std::promise<void> tornDown;
    std::future<void> done = tornDown.get_future();
    std::thread teardown([&] {
        // Even with a timeout of zero the teardown has to wait for the running sync.
        Context::TeardownGlobal(std::chrono::milliseconds(0));
        tornDown.set_value();
    });
    // The sync still runs: the teardown has to wait for it.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    {
        // Opening the gate lets Sync return, and only then may the teardown go on to destroy the
        // storage. Sync can resume once this block has released the lock.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    host.join();
    teardown.join();
    std::lock_guard<std::mutex> lock(gate->mutex);
    // Both checks are needed: the first shows that the teardown really destroyed the storage,
    // without which the second would hold trivially; the second shows that Sync had left by then.
    EXPECT_TRUE(gate->destroyed);
    EXPECT_FALSE(gate->destroyedDuringSync);
}
