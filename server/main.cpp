// vintra-server: the world server. See config.h for the settings and admin.h for the
// operator commands.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "admin.h"
#include "config.h"
#include "datadir.h"
#include "log.h"
#include "store.h"
#include "world.h"

static const char* SERVER_VERSION = "vintra-server 1.0 (protocol VTC/1)";

static void raise_file_limit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Everything this program writes (the database, its journals, a backup) holds password
  // and token hashes: no one else may read it.
  ::umask(077);
  Config cfg;
  CommandLine cl;
  std::string error;
  if (!config_parse_args(argc, argv, cfg, cl, &error) || !config_validate(cfg, &error)) {
    std::cerr << "vintra-server: " << error << "\n" << config_usage();
    return 2;
  }
  switch (cl.command) {
    case Command::Help: std::cout << config_usage(); return 0;
    case Command::Version: std::cout << SERVER_VERSION << "\n"; return 0;
    case Command::PrintConfig: std::cout << config_default_text(); return 0;
    default: break;
  }
  if (sodium_init() < 0) {
    std::cerr << "vintra-server: libsodium failed to start\n";
    return 1;
  }
  if (cl.command == Command::Admin) return admin_cli(cfg, cl.admin_args);

  log_set_level(cfg.log_level == "debug" ? LOG_DEBUG : cfg.log_level == "warn" ? LOG_WARN
                : cfg.log_level == "error" ? LOG_ERROR : LOG_INFO);
  if (!datadir_prepare(cfg.data_dir, &error)) {
    log_error("%s", error.c_str());
    return 1;
  }
  DataDirLock lock;
  if (!lock.acquire(cfg.data_dir, &error)) {
    log_error("%s", error.c_str());
    return 1;
  }
  raise_file_limit();
  Store store;
  // The event loop never waits for another process's lock: such a statement fails at once
  // and is answered as a server error, so the hall keeps its 10 Hz.
  if (!store.open_url(cfg.store_url, cfg.data_dir + "/world.db", &error, 0)) {
    log_error("%s", error.c_str());
    return 1;
  }
  log_info("%s, data in %s, database %s", SERVER_VERSION, cfg.data_dir.c_str(), store.where().c_str());
  asio::io_context loop(1);
  {
    World world(loop, cfg, store);
    // "admin reload" and SIGHUP read the same command line and config file again.
    world.set_config_source([argc, argv](Config* fresh, std::string* why) {
      CommandLine again;
      return config_parse_args(argc, argv, *fresh, again, why) && config_validate(*fresh, why);
    });
    if (!world.start(&error)) {
      log_error("%s", error.c_str());
      return 1;
    }
    asio::signal_set hangup(loop, SIGHUP);
    std::function<void()> wait_hangup = [&] {
      hangup.async_wait([&](const std::error_code& ec, int) {
        if (ec) return;
        std::vector<std::string> reply = world.admin_command({"reload"});
        if (reply.back() != "OK") log_error("reload: %s", reply.back().substr(4).c_str());
        wait_hangup();
      });
    };
    wait_hangup();
    asio::signal_set signals(loop, SIGINT, SIGTERM);
    asio::steady_timer last_call(loop);
    signals.async_wait([&](const std::error_code& ec, int sig) {
      if (ec) return;
      log_info("signal %d", sig);
      hangup.cancel();
      world.shutdown([&] { last_call.cancel(); });
      // Clients that never read their goodbye do not hold the shutdown up.
      last_call.expires_after(std::chrono::seconds(5));
      last_call.async_wait([&](const std::error_code& e) {
        if (!e) loop.stop();
      });
    });
    loop.run();
  }
  store.close();
  log_info("stopped");
  return 0;
}
