/*
 * Turns the command line's baud rate and frame into indexes into the serial tables, the form
 * PortSettings holds, and spells COM1's entry out again as text.
 */
#include "batch/port_setup.h"

#include "serial/line_settings.h"
#include "serial/port_driver.h"

namespace {

template <typename T, int N>
int16_t IndexOf(const T (&table)[N], T value, int16_t otherwise) {
  for (int i = 0; i < N; ++i) {
    if (table[i] == value) return static_cast<int16_t>(i);
  }
  return otherwise;
}

}  // namespace

void TakeJobSettings(const LineJob& job) {
  CaptureAllPortSettings();
  // A rate that BaudRates lacks keeps the index just captured, so the port stays at its present
  // speed.
  if (job.baud) PortSettings.BaudIndex[0] = IndexOf(BaudRates, *job.baud, PortSettings.BaudIndex[0]);
  if (job.frame) {
    PortSettings.DataBitsIndex[0] = IndexOf(DataBitsValues, job.frame->data_bits, int16_t{3});
    PortSettings.ParityIndex[0] = job.frame->parity;
    PortSettings.StopBitsIndex[0] = IndexOf(StopBitsValues, job.frame->stop_bits, int16_t{0});
  }
}

// Uses the indexes unchecked, so each must lie within its table.
std::string PortSettingsText() {
  return std::to_string(BaudRates[PortSettings.BaudIndex[0]]) + " " +
         DataBitsText[PortSettings.DataBitsIndex[0]] + ParityText[PortSettings.ParityIndex[0]] +
         StopBitsText[PortSettings.StopBitsIndex[0]];
}
