// USB event sources a test drives: every watch started while the hub is
// installed gets a source of its own, and an event pushed to the hub reaches
// each live source behind one byte in its pipe, so the watch's notifier sees
// it as it would see udev's.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_notify/usb_watch.h"

namespace vd::test {

class FakeUsbHub {
public:
    // Installs the hub as the source of new watches, until it is deleted.
    FakeUsbHub() {
        vd::devnotify::SetUsbEventSourceFactory([this](std::string*) -> std::unique_ptr<vd::devnotify::UsbEventSource> {
            auto source = std::make_unique<Source>(present);
            if (!source->Open()) return nullptr;
            m_sources.push_back(source->Events());
            return source;
        });
    }
    ~FakeUsbHub() { vd::devnotify::SetUsbEventSourceFactory({}); }

    void Push(bool added, const char* path, const char* name) {
        for (const std::weak_ptr<Queue>& weak : m_sources)
            if (std::shared_ptr<Queue> queue = weak.lock()) {
                queue->events.push_back({added, {path, name}});
                (void)!write(queue->fds[1], "e", 1);
            }
    }

    // What a new source reports as present.
    std::vector<vd::devnotify::UsbDevice> present;

private:
    struct Queue {
        std::deque<vd::devnotify::UsbEvent> events;
        int fds[2] = {-1, -1};
        ~Queue() {
            for (int fd : fds)
                if (fd >= 0) close(fd);
        }
    };

    class Source : public vd::devnotify::UsbEventSource {
    public:
        explicit Source(std::vector<vd::devnotify::UsbDevice> present)
            : m_present(std::move(present)),
              m_queue(std::make_shared<FakeUsbHub::Queue>()) {}
        bool Open() { return pipe2(m_queue->fds, O_CLOEXEC | O_NONBLOCK) == 0; }
        std::shared_ptr<FakeUsbHub::Queue> Events() const { return m_queue; }
        int Descriptor() const override { return m_queue->fds[0]; }
        std::vector<vd::devnotify::UsbDevice> Present() override { return m_present; }
        bool Receive(vd::devnotify::UsbEvent& event) override {
            char byte;
            if (m_queue->events.empty() || read(m_queue->fds[0], &byte, 1) != 1) return false;
            event = m_queue->events.front();
            m_queue->events.pop_front();
            return true;
        }

    private:
        std::vector<vd::devnotify::UsbDevice> m_present;
        std::shared_ptr<FakeUsbHub::Queue> m_queue;
    };

    std::vector<std::weak_ptr<Queue>> m_sources;
};

}  // namespace vd::test
