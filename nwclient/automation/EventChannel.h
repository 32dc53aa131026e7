#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace nwclient {

// Carries work to the thread that made the channel (the user-interface thread). Any thread
// may post; once closed, whatever is still queued and whatever comes later is dropped.
class EventChannel {
 public:
  EventChannel();
  ~EventChannel();

  void post(std::function<void()> task);
  void close();

 private:
  std::mutex mutex_;
  std::unique_ptr<QObject> target_;
};

}  // namespace nwclient
