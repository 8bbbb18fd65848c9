#include "sim/sim_line.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/wait_set.h"
#include "sim/controller.h"
#include "sim/quel.h"
#include "sim/sim_device.h"
#include "sim/sim_random.h"
#include "sim/wire_pacing.h"

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

class SimLine : public SerialLine {
 public:
  SimLine(SimDevice kind, const SimOptions& options, std::function<int64_t()> now_ms)
      : options_(options), now_ms_(std::move(now_ms)), random_(options.seed) {
    if (kind == SimDevice::kController) {
      ControllerOptions controller;
      controller.disk = options.disk;
      controller.image_mode = options.image_mode;
      controller.nak_probability = options.nak_probability;
      device_ = std::make_unique<SimController>(controller, random_, now_ms_());
    } else {
      device_ = std::make_unique<SimQuel>(options.quel_checksum);
    }
    ApplyFraming(LineFraming{});
  }

  size_t Transmit(const uint8_t* data, size_t count) override {
    const int64_t now = now_ms_();
    Service(now);
    std::string produced;
    size_t taken = 0;
    const int64_t held_until_ns = now * kNsPerMs + kWireBufferChars * from_pc_.CharacterNs();
    for (; taken < count; ++taken) {
      // The device takes a byte once its last bit is in: on a paced line
      // that is its end on the wire, which may lie before or after now.
      int64_t arrived_ns = now * kNsPerMs;
      if (from_pc_.Paced()) {
        // Bytes the UART could not hand over earlier start as soon as the
        // wire was free; others start when the PC had them ready.
        const int64_t ready = from_pc_backlog_ ? 0 : step_credit_.ReadyNs(now);
        if (from_pc_.NextStart(ready) >= held_until_ns) break;
        arrived_ns = from_pc_.NextEnd(ready);
        from_pc_.Commit(ready);
      }
      device_->Receive(data[taken], std::max(now, arrived_ns / kNsPerMs), produced);
      Emit(produced, arrived_ns);
      produced.clear();
    }
    from_pc_backlog_ = taken < count;
    // The FIFO ran dry when its last byte went on the wire; a refill the PC
    // makes in answer counts from then.
    if (from_pc_.Paced() && taken > 0 && taken == count) {
      step_credit_.Note(from_pc_.LastStart(), now);
    }
    return taken;
  }

  size_t Receive(uint8_t* buffer, size_t room) override {
    const int64_t now = now_ms_();
    Service(now);
    last_offer_ns_ = now * kNsPerMs;
    size_t given = 0;
    while (given < room && !to_pc_.empty()) {
      const Pending& next = to_pc_.front();
      const int64_t due = DueNs(next);
      if (due > now * kNsPerMs) break;
      if (to_pc_wire_.Paced()) {
        to_pc_wire_.Commit(next.ready_ns);
        // What the PC sends back in this step answers this byte's arrival.
        step_credit_.Note(due, now);
      }
      buffer[given++] = next.byte;
      to_pc_.pop_front();
    }
    return given;
  }

  void ApplyFraming(const LineFraming& framing) override {
    const int64_t ns = options_.paced ? CharacterTimeNs(framing) : 0;
    from_pc_.SetCharacterTime(ns);
    to_pc_wire_.SetCharacterTime(ns);
  }

  void SetModemLines(bool dtr, bool /*rts*/) override {
    if (dtr && !dtr_) {
      const int64_t now = now_ms_();
      std::string produced;
      device_->Connected(now, produced);
      Emit(produced, now * kNsPerMs);
    }
    dtr_ = dtr;
  }

  bool DriveModemLine(ModemLine which, int /*pulse_ms*/, bool* /*on*/, std::string* why) override {
    *why = std::string("the simulator has no ") + ModemLineName(which) + " to drive by hand";
    return false;
  }

  void AddWaits(WaitSet& waits) override {
    const int64_t now = now_ms_();
    Service(now);
    // A full buffer takes more once half of it is on the wire.
    if (from_pc_backlog_) {
      waits.WakeAt(CeilMs(from_pc_.NextStart(0) - kWireBufferChars / 2 * from_pc_.CharacterNs()));
    }
    if (!to_pc_.empty()) {
      // A byte that was due when the UART last asked, or when the machine
      // last halted, waits for room in the UART, which only the program's
      // reading makes: waking for it again would spin.
      const int64_t due = DueNs(to_pc_.front());
      if (due > last_offer_ns_ && due > last_waits_ns_) waits.WakeAt(CeilMs(due));
    }
    last_waits_ns_ = now * kNsPerMs;
    const int64_t deadline = device_->NextDeadlineMs();
    if (deadline >= 0) waits.WakeAt(deadline);
  }

 private:
  struct Pending {
    uint8_t byte;
    int64_t ready_ns;  // when the device had it ready (after the reply delay)
  };

  int64_t DueNs(const Pending& p) const {
    return to_pc_wire_.Paced() ? to_pc_wire_.NextEnd(p.ready_ns) : p.ready_ns;
  }

  // Time-outs of the device, whatever the UART is doing.
  void Service(int64_t now) {
    std::string produced;
    device_->Tick(now, produced);
    Emit(produced, now * kNsPerMs);
  }

  // Faults sit between the device and the wire.
  void Emit(const std::string& produced, int64_t at_ns) {
    if (produced.empty() || options_.silent) return;
    int64_t ready = at_ns + int64_t{options_.reply_delay_ms} * kNsPerMs;
    // Answers leave in order even when a later one was ready sooner.
    if (!to_pc_.empty() && to_pc_.back().ready_ns > ready) ready = to_pc_.back().ready_ns;
    for (char c : produced) {
      uint8_t byte = static_cast<uint8_t>(c);
      if (random_.Chance(options_.corrupt_probability)) {
        byte ^= static_cast<uint8_t>(1u << (random_.Next() % 8));
      }
      to_pc_.push_back({byte, ready});
    }
  }

  SimOptions options_;
  std::function<int64_t()> now_ms_;
  SimRandom random_;
  std::unique_ptr<SimPeerDevice> device_;
  WirePacing from_pc_;
  WirePacing to_pc_wire_;
  bool from_pc_backlog_ = false;
  StepCredit step_credit_;  // the wire event the PC's next offer answers
  std::deque<Pending> to_pc_;
  int64_t last_offer_ns_ = -1;  // when the UART last asked for bytes
  int64_t last_waits_ns_ = -1;  // when the machine last halted
  bool dtr_ = false;
};

}  // namespace

std::unique_ptr<SerialLine> MakeSimLine(SimDevice device, const SimOptions& options,
                                        std::function<int64_t()> now_ms) {
  return std::make_unique<SimLine>(device, options, std::move(now_ms));
}
