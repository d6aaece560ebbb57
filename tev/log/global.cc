#include "tev/log/global.h"

#include <string>
#include <utility>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "tev/log/caller.h"
#include "tev/log/encoder.h"
#include "tev/log/structured_logger.h"

namespace tev::log {
namespace {

std::shared_ptr<Logger> NewProcessLogger() {
  return NewStructuredLogger(
      NewConsolePlatformLogger(std::make_shared<spdlog::sinks::stderr_sink_mt>()));
}

// Made while the program starts, in this order, whenever this file is linked.
[[maybe_unused]] const bool kProcessLoggersMade = (globalLogger(), root(), true);

}  // namespace

std::shared_ptr<spdlog::logger> NewConsolePlatformLogger(
    std::shared_ptr<spdlog::sinks::sink> sink) {
  auto logger = std::make_shared<spdlog::logger>(std::string{}, spdlog::sinks_init_list{});
  if (sink != nullptr) {
    sink->set_formatter(NewConsoleFormatter(kConsoleEncoderConfig));
    logger->sinks().push_back(std::make_shared<callerCore>(std::move(sink)));
  }
  logger->set_level(spdlog::level::info);
  return logger;
}

// Never destroyed, so that logging from other files' static destructors is safe.
const std::shared_ptr<Logger>& globalLogger() {
  static const auto& logger = *new std::shared_ptr<Logger>(NewProcessLogger());
  return logger;
}

const std::shared_ptr<Logger>& root() {
  static const auto& logger = *new std::shared_ptr<Logger>(NewProcessLogger());
  return logger;
}

}  // namespace tev::log
