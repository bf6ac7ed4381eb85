// The yardstick for the health check: a cpp-httplib server with nothing of ours, answering GET /healthz with
// the same body, with as many connection threads and the same keep-alive as plonkaroo-server.
//   plonkaroo-server-bench-bare PORT_FILE THREADS
#include <httplib.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int threads = std::atoi(argv[2]);
    httplib::Server http;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(10000);
    http.set_keep_alive_timeout(10);
    http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    const int port = http.bind_to_any_port("127.0.0.1");
    std::ofstream(argv[1]) << port << '\n';
    http.listen_after_bind();
}
