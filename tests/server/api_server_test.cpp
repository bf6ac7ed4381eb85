// The HTTP face: API key, size limits whatever the encoding, JSON errors, TLS. Loopback only.
#include "api_server.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <fstream>
#include <thread>

#include "server_test_support.hpp"

namespace plonk::server::testing {
namespace {

const char* const kKey = "k3yForTestsOnly0123456789abcdefghijklmno";

class ApiServerTest : public ::testing::Test {
protected:
    void Start(ServerOptions options = {}) {
        dir = std::filesystem::temp_directory_path() /
              ("plonk-api-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        store = OpenSqliteStore((dir / "server.sqlite").string());
        social = std::make_unique<SocialAccounts>(*store, SocialOptions{1000, 3600, {}});
        cloud = std::make_unique<CloudService>(*store, *social);
        options.host = "127.0.0.1";
        options.port = 0;
        options.apiKey = kKey;
        options.maxBody = 64 * 1024;
        options.threads = 4;
        server = std::make_unique<ApiServer>(*cloud, *social, *store, options);
        port = server->Bind();
        serving = std::thread([this] { server->Serve(); });
    }
    void TearDown() override {
        if (server) server->Stop();
        if (serving.joinable()) serving.join();
        server.reset();
        std::filesystem::remove_all(dir);
    }
    httplib::Client Client(const char* key = kKey) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        if (key) c.set_default_headers({{"x-api-key", key}});
        return c;
    }

    std::filesystem::path dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<SocialAccounts> social;
    std::unique_ptr<CloudService> cloud;
    std::unique_ptr<ApiServer> server;
    std::thread serving;
    int port = 0;
};

Json ParsedError(const httplib::Result& r) {
    Json j = Json::parse(r->body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"] : Json();
}

TEST_F(ApiServerTest, EveryRequestNeedsTheApiKey) {
    Start();
    std::string sync = SyncBody("", 0, {{"keyJewels", "10"}}).dump();
    for (const char* key : {static_cast<const char*>(nullptr), "", "wrong", "k3yForTestsOnly0123456789abcdefghijklmnO"}) {
        auto c = Client(key);
        for (int route = 0; route < 3; ++route) {
            auto r = route == 0   ? c.Post("/puzzle/cognito", sync, "application/json")
                     : route == 1 ? c.Get("/healthz")
                                  : c.Post("/social/login", R"({"name":"ann","password":"x"})", "application/json");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 403);
            EXPECT_TRUE(ParsedError(r).is_string());
        }
    }
    auto c = Client();
    auto health = c.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto r = c.Post("/puzzle/cognito", sync, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(AnswerValue(Json::parse(r->body), "keyJewels"), "10");
    auto missing = c.Post("/puzzle/lambda", "{}", "application/json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_TRUE(ParsedError(missing).is_string());
}

TEST_F(ApiServerTest, BadBodiesAreJsonErrorsAndTheServerStaysUp) {
    Start();
    auto c = Client();
    for (const std::string& body : {std::string("not json"), std::string("{\"Dataset\":[]}"), std::string("\xff\xfe{"),
                                    std::string(1000, '[')}) {
        auto r = c.Post("/puzzle/cognito", body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_TRUE(ParsedError(r).is_string());
    }
    EXPECT_EQ(c.Get("/healthz")->status, 200);
}

TEST_F(ApiServerTest, OversizeBodiesAreRefusedWhateverTheirEncoding) {
    Start();
    std::string big(100 * 1024, ' ');
    big[0] = '{';
    big.back() = '}';
    {
        auto c = Client();
        auto r = c.Post("/puzzle/cognito", big, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
    }
    {
        // Chunked, no length up front: a valid sign-up padded past the limit. The server may close while the
        // client still writes, so the proof of refusal is that the account does not exist afterwards.
        auto c = Client();
        std::string head = R"({"name":"chunky","password":"correct horse")";
        size_t sent = 0;
        auto r = c.Post("/social/signup",
                        [&](size_t, httplib::DataSink& sink) {
                            if (sent == 0) {
                                sent = head.size();
                                return sink.write(head.data(), head.size());
                            }
                            if (sent >= 1024 * 1024) {
                                sink.write("}", 1);
                                sink.done();
                                return true;
                            }
                            std::string piece(16 * 1024, ' ');
                            sent += piece.size();
                            return sink.write(piece.data(), piece.size());
                        },
                        "application/json");
        if (r) {
            EXPECT_EQ(r->status, 413);
        }
        auto login = Client().Post("/social/login", R"({"name":"chunky","password":"correct horse"})", "application/json");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->status, 401);
    }
    {
        // A small gzip body that inflates to 8 MB.
        std::string inflated(8 * 1024 * 1024, ' ');
        uLongf size = compressBound(uLong(inflated.size()));
        std::string deflated(size, '\0');
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_in = uInt(inflated.size());
        z.next_out = reinterpret_cast<Bytef*>(deflated.data());
        z.avail_out = uInt(deflated.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        deflated.resize(z.total_out);
        deflateEnd(&z);
        ASSERT_LT(deflated.size(), 64u * 1024);
        auto c = Client();
        httplib::Headers headers = {{"x-api-key", kKey}, {"Content-Encoding", "gzip"}};
        auto r = c.Post("/puzzle/cognito", headers, deflated, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
    }
    EXPECT_EQ(Client().Get("/healthz")->status, 200);
}

TEST_F(ApiServerTest, SocialAccountsAndTheVersionRecordOverHttp) {
    Start();
    store->PutVersion("Plonkaroo", "LinuxPlayer", "0.2.0");
    auto c = Client();
    auto up = c.Post("/social/signup", R"({"name":"ann","password":"correct horse"})", "application/json");
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200);
    Json account = Json::parse(up->body);
    EXPECT_TRUE(account["access_token"].is_string());
    EXPECT_TRUE(account["user_id"].is_string());
    EXPECT_TRUE(account["expires_at"].is_number_integer());
    auto bad = c.Post("/social/login", R"({"name":"ann","password":"wrong horse"})", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    std::string token = account["access_token"];
    auto sync = c.Post("/puzzle/cognito", SyncBody("", 0, {{"keyJewels", "3"}}, &token).dump(), "application/json");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->status, 200);
    std::string wrong = token + "x";
    auto refused = c.Post("/puzzle/cognito", SyncBody("", 0, {{"keyJewels", "3"}}, &wrong).dump(), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    auto version = c.Post("/puzzle/dynamodb",
                          R"({"operation":"read","payload":{"TableName":"VersionData","Key":{"Title":"Plonkaroo","Platform":"LinuxPlayer"}}})",
                          "application/json");
    ASSERT_TRUE(version);
    EXPECT_EQ(Json::parse(version->body)["Item"]["Version"], "0.2.0");
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
void WriteCertificate(const std::filesystem::path& certPath, const std::filesystem::path& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST_F(ApiServerTest, ServesHttpsWhenGivenACertificate) {
    auto certDir = std::filesystem::temp_directory_path() / ("plonk-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(certDir);
    WriteCertificate(certDir / "cert.pem", certDir / "key.pem");
    ServerOptions options;
    options.tlsCert = (certDir / "cert.pem").string();
    options.tlsKey = (certDir / "key.pem").string();
    Start(options);

    httplib::SSLClient tls("127.0.0.1", port);
    tls.set_ca_cert_path((certDir / "cert.pem").c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_default_headers({{"x-api-key", kKey}});
    auto r = tls.Get("/healthz");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    // Plain HTTP on the TLS port gets nothing.
    EXPECT_FALSE(Client().Get("/healthz"));
    std::filesystem::remove_all(certDir);

    ServerOptions half;
    half.apiKey = kKey;
    half.tlsCert = options.tlsCert;
    EXPECT_THROW(ApiServer(*cloud, *social, *store, half), std::runtime_error);
}

} // namespace
} // namespace plonk::server::testing
