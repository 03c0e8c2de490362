#!/usr/bin/python3
# The module from Debian's Python SoapySDR: stations of the simulated band where the
# frequency says, and the simulated board decoding the passes for antennas and attenuator.
# The device's arguments come as the first argument (SoapyRemote's, say); the simulated
# board of this machine otherwise.
import os
import re
import sys

if os.environ.get("QUENDAL_SANITIZED_MODULE"):
    print("the module is built with AddressSanitizer, which Python cannot load: skipped",
          file=sys.stderr)
    sys.exit(77)

import numpy
import SoapySDR
from SoapySDR import SOAPY_SDR_CF32, SOAPY_SDR_OVERFLOW, SOAPY_SDR_RX

RATE = 96000
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def decoded_hz(device):
    match = re.match(r"simulated board decoded ([0-9.]+) kHz", device.readSetting("board"))
    return float(match.group(1)) * 1000.0 if match else None


def read(device, stream, count):
    samples = numpy.zeros(count, numpy.complex64)
    filled = 0
    while filled < count:
        result = device.readStream(stream, [samples[filled:]], count - filled, timeoutUs=2000000)
        if result.ret == SOAPY_SDR_OVERFLOW:
            continue
        if result.ret <= 0:
            raise RuntimeError("readStream returned %d" % result.ret)
        filled += result.ret
    return samples


arguments = sys.argv[1] if len(sys.argv) > 1 else "driver=quendal,adapter=sim"
device = SoapySDR.Device(arguments + ",rate=%d" % RATE)
stream = device.setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, [0])
device.activateStream(stream)

# (tuned to, a carrier of the band): carriers of dsp::DefaultStations, none right on the
# board's frequency (that one would go with the DC).
for tuned, carrier in [(6046750.0, 6050000.0), (15449100.0, 15447000.0), (6076234.5, 6075000.0)]:
    device.setFrequency(SOAPY_SDR_RX, 0, tuned)
    check(abs(device.getFrequency(SOAPY_SDR_RX, 0) - tuned) < 1.0, "overall frequency %g" % tuned)
    check(abs(decoded_hz(device) - device.getFrequency(SOAPY_SDR_RX, 0, "RF")) < 1e-3,
          "the board decoded the RF component at %g" % tuned)
    read(device, stream, RATE // 5)  # what the band rendered before the retune
    samples = read(device, stream, RATE)  # one second: 1 Hz bins
    spectrum = numpy.abs(numpy.fft.fftshift(numpy.fft.fft(samples * numpy.hanning(RATE))))
    frequencies = numpy.fft.fftshift(numpy.fft.fftfreq(RATE, 1.0 / RATE))
    offset = carrier - tuned
    near = numpy.abs(frequencies - offset) <= 200
    peak = frequencies[near][numpy.argmax(spectrum[near])]
    check(abs(peak - offset) <= 1.0, "carrier at %g Hz, expected %g Hz" % (peak, offset))

for antenna, gain, decoded in [("In4", -10, "In4, -10 dB"), ("In7", -20, "In7, -20 dB"),
                               ("In1", 0, "In1, 0 dB")]:
    device.setAntenna(SOAPY_SDR_RX, 0, antenna)
    device.setGain(SOAPY_SDR_RX, 0, "ATT", gain)
    check(decoded in device.readSetting("board"), "the board decoded " + decoded)
    check(device.getAntenna(SOAPY_SDR_RX, 0) == antenna, "antenna " + antenna)

try:
    device.setAntenna(SOAPY_SDR_RX, 0, "In9")
    check(False, "In9 refused")
except Exception as error:  # ValueError here, RuntimeError through SoapyRemote
    check("In9 is not one of In1..In8" in str(error), "In9 refused with its reason: %s" % error)

device.deactivateStream(stream)
device.closeStream(stream)
sys.exit(1 if failures else 0)
