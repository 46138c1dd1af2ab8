// The local API under 32 keep-alive clients on loopback, each case against a baseline measured
// in the same run, every phase bounded in time (VESSA_BENCH_SECONDS, default 10):
//   GET /           vs a plain HTTP server answering the same bytes: ≥ 0.8× its requests/s, p99 ≤ 2×
//   POST /search {} on 10,000 assets vs fetchSearchResults from 32 threads directly: p99 ≤ 1.5×
// It prints requests/s, p50 and p99 of each side and the ratios.
#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Search/SearchEngine.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vessa;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 32;
constexpr int kAssets = 10'000;

class NoModel : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

struct Stats {
    double perSecond = 0;
    double p50 = 0; // milliseconds
    double p99 = 0;
    long failures = 0;
};

// Runs `call` from 32 threads for the given time; each call's latency is kept.
Stats hammer(std::chrono::seconds duration, const std::function<std::function<bool()>()>& makeCaller) {
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<long> failures{0};
    const auto end = Clock::now() + duration;
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            auto call = makeCaller();
            while (Clock::now() < end) {
                const auto start = Clock::now();
                if (!call()) ++failures;
                latencies[size_t(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Stats stats;
    stats.failures = failures;
    if (all.empty()) return stats;
    stats.perSecond = double(all.size()) / double(duration.count());
    stats.p50 = all[all.size() / 2];
    stats.p99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    return stats;
}

void print(const char* name, const Stats& s) {
    std::printf("  %-34s %9.0f req/s   p50 %7.3f ms   p99 %7.3f ms   failures %ld\n", name, s.perSecond, s.p50, s.p99, s.failures);
}

std::function<std::function<bool()>()> httpCaller(int port, bool post, std::string path, std::string body) {
    return [=] {
        auto client = std::make_shared<httplib::Client>("::1", port);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        client->set_read_timeout(30, 0);
        const httplib::Headers headers{{"Host", "[::1]:" + std::to_string(port)}};
        return std::function<bool()>([client, headers, post, path, body] {
            auto result = post ? client->Post(path.c_str(), headers, body, "application/json") : client->Get(path.c_str(), headers);
            return result && result->status == 200;
        });
    };
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = std::max(1, qEnvironmentVariableIntValue("VESSA_BENCH_SECONDS") ?: 10);
    const std::chrono::seconds phase(seconds);

    QTemporaryDir dir;
    const QString root = dir.filePath("Library");
    QDir().mkpath(root);
    auto database = DatabaseManager::open(dir.filePath("db.sqlite"));
    if (!database) return 1;
    DatabaseManager& db = **database;
    const auto pool = [&db]() -> ConnectionPool& { return db.dbPool(); };
    const bool filled = db.dbPool()
                            .write([&](Connection& c) {
                                Folder folder;
                                folder.name = "Library";
                                folder.type = FolderType::local;
                                folder.bookmarkData = makeBookmark(root);
                                FolderTable::insert(c, folder);
                                for (int i = 0; i < kAssets; ++i) {
                                    AudioAsset a;
                                    a.fileName = QString("sound_%1.wav").arg(i, 5, 10, QChar('0'));
                                    a.fileHash = QString("hash%1").arg(i);
                                    a.format = i % 3 ? "WAV" : "FLAC";
                                    a.duration = 0.5 + (i % 40);
                                    a.sampleRate = i % 2 ? 48000 : 44100;
                                    a.channels = 1 + i % 2;
                                    a.bitrate = 1536000;
                                    a.fileSize = 100000 + i;
                                    a.dateAdded = QDateTime::currentDateTimeUtc();
                                    a.isVectorized = true;
                                    AssetTable::insert(c, a);
                                    c.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *folder.id, *a.id);
                                    LibraryManager::syncFTS(a, {}, c);
                                }
                            })
                            .has_value();
    if (!filled) return 1;

    LibraryManager library(pool, {});
    UCSManager catalogue(UCSManager::defaultLocations(), [](const QString&, const QString&) {});
    NoModel model;
    SearchEngine engine(db, catalogue, model, [] { return std::optional<double>(); });
    LocalAPIServer::Services services;
    services.pool = pool;
    services.search = &engine;
    services.library = &library;
    services.catalogue = &catalogue;
    services.supportedExtensions = [] { return QSet<QString>{"wav"}; };
    LocalAPIServer server(std::move(services));
    server.start(0).waitForFinished();
    const int port = server.boundPort();
    if (!port) return 1;

    // The plain server answers the index's bytes, on the same thread count and keep-alive settings.
    std::string indexBody;
    {
        httplib::Client client("::1", port);
        auto reply = client.Get("/", {{"Host", "[::1]:" + std::to_string(port)}});
        if (!reply) return 1;
        indexBody = reply->body;
    }
    httplib::Server plain;
    plain.new_task_queue = [] { return new httplib::ThreadPool(kClients); };
    plain.set_keep_alive_max_count(1000);
    plain.set_keep_alive_timeout(1);
    plain.set_tcp_nodelay(true);
    plain.Get("/", [&](const httplib::Request&, httplib::Response& response) { response.set_content(indexBody, "application/json"); });
    const int plainPort = plain.bind_to_any_port("::1");
    std::thread plainThread([&] { plain.listen_after_bind(); });

    std::printf("local_api: %d keep-alive clients, %d s per phase\n", kClients, seconds);
    std::printf("GET /\n");
    const Stats plainIndex = hammer(phase, httpCaller(plainPort, false, "/", {}));
    print("plain server, same bytes", plainIndex);
    const Stats ourIndex = hammer(phase, httpCaller(port, false, "/", {}));
    print("LocalAPIServer", ourIndex);
    std::printf("  ratio requests/s %.2f× (target ≥ 0.8×), p99 %.2f× (target ≤ 2×)\n", ourIndex.perSecond / plainIndex.perSecond,
                ourIndex.p99 / plainIndex.p99);

    std::printf("POST /search {} on %d assets\n", kAssets);
    const SearchCriteria criteria = APISearchRequest::decode("{}")->toInternalCriteria(catalogue);
    const Stats direct = hammer(phase, [&] {
        return std::function<bool()>([&] { return engine.fetchSearchResults(criteria, 0, 50).has_value(); });
    });
    print("fetchSearchResults, 32 threads", direct);
    const Stats ourSearch = hammer(phase, httpCaller(port, true, "/search", "{}"));
    print("LocalAPIServer", ourSearch);
    std::printf("  ratio requests/s %.2f×, p99 %.2f× (target ≤ 1.5×)\n", ourSearch.perSecond / direct.perSecond,
                ourSearch.p99 / direct.p99);

    plain.stop();
    plainThread.join();
    server.stop().waitForFinished();
    return 0;
}
