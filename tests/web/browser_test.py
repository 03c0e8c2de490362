#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The web receiver in a real browser: quendalctl serves the simulated band, headless
# Chromium (driven through chromedriver) plays each page into a null sink of a private
# PulseAudio server, and what the sink's monitor hears is measured.
#   browser_test.py QUENDALCTL CASE
# CASE: deep_link, two_listeners, click_retunes, canvas, operator_retune, zoom_and_passband,
#       pinch_zoom, catch_up
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains

PATIENCE = 30.0  # seconds for anything to happen on a busy machine
RATE = 48000
# Stations of the simulated band around its start-up tuning (AM, steady tones).
RADIO_QUENDAL = (6075000, 1000.0)
COASTAL_AM = (6105000, 800.0)
HARBOUR_RADIO = 6095000  # a melody: no steady tone
OPERATOR_PASSWORD = 'long wire 40m'
# A memory of the window's program, where the simulated band is quiet.
QUIET_MEMORY = (6085000, 'Quiet corner')


def wait_until(condition, what, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('waited %.0f s for %s' % (patience, what))


class Pulse:
    """A private PulseAudio server with a null sink per browser."""

    def __init__(self, folder, sinks):
        self.folder = folder
        os.makedirs(folder + '/pulse')
        self.socket = folder + '/pulse/native'
        arguments = ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1',
                     '--disallow-exit', '--use-pid-file=no', '--system=false',
                     '--disable-shm=yes', '--log-target=file:' + folder + '/pulseaudio.log',
                     '-L', 'module-native-protocol-unix socket=%s auth-anonymous=1' % self.socket]
        for sink in sinks:
            arguments += ['-L', 'module-null-sink sink_name=%s rate=%d channels=2' % (sink, RATE)]
        self.process = subprocess.Popen(
            arguments, env={'HOME': folder, 'XDG_RUNTIME_DIR': folder, 'PATH': '/usr/bin:/bin'},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = {'PULSE_SERVER': 'unix:' + self.socket, 'PULSE_CLIENTCONFIG': '/dev/null',
                    'PULSE_RUNTIME_PATH': folder + '/pulse'}
        wait_until(lambda: subprocess.run(['pactl', 'info'], env={**os.environ, **self.env},
                                          capture_output=True).returncode == 0,
                   'pulseaudio to answer')

    def record(self, sink, seconds):
        """What the sink plays for `seconds`, as mono samples in -1..1."""
        count = int(seconds * RATE)
        recorder = subprocess.Popen(
            ['parec', '-d', sink + '.monitor', '--format=s16le', '--rate=%d' % RATE,
             '--channels=1', '--raw', '--latency-msec=20'],
            env={**os.environ, **self.env}, stdout=subprocess.PIPE)
        data = b''
        try:
            while len(data) < 2 * count:
                chunk = recorder.stdout.read(2 * count - len(data))
                if not chunk:
                    break
                data += chunk
        finally:
            recorder.kill()
            recorder.wait()
        return [s / 32768.0 for s in struct.unpack('<%dh' % (len(data) // 2), data)]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def tone_power(samples, hz):
    """Goertzel: the power at `hz` over the samples."""
    coefficient = 2.0 * math.cos(2.0 * math.pi * hz / RATE)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    return (previous * previous + before * before - coefficient * previous * before) / len(samples)


def strongest_near(samples, hz, span=20.0):
    """The frequency of the strongest tone within `span` of `hz`, to about 0.1 Hz."""
    def peak(low, high, step):
        return max((tone_power(samples, low + i * step), low + i * step)
                   for i in range(int(round((high - low) / step)) + 1))
    _, coarse = peak(hz - span, hz + span, 1.0)
    return peak(coarse - 1.0, coarse + 1.0, 0.1)


def tone_problem(samples, sink, expected_hz, other_hz):
    """Why the samples are not a tone within 2 Hz of `expected_hz` (without the tone
    of `other_hz`, when given), or None."""
    power, hz = strongest_near(samples, expected_hz)
    noise = tone_power(samples, expected_hz + 137.0)
    if abs(hz - expected_hz) > 2.0:
        return '%s plays %.1f Hz, not %.0f Hz' % (sink, hz, expected_hz)
    if power < 100 * noise:
        return '%s: the tone is not above the noise' % sink
    if other_hz is not None and tone_power(samples, other_hz) * 100 > power:
        return '%s also plays the tone of %.0f Hz' % (sink, other_hz)
    return None


def heard(pulse, sink, expected_hz, other_hz=None):
    """Waits until a second of what the sink plays is the tone wanted; what was
    queued before a retune may still be playing at first."""
    problem = ['nothing measured']

    def right():
        samples = pulse.record(sink, 1.0)
        problem[0] = tone_problem(samples, sink, expected_hz, other_hz)
        return problem[0] is None
    try:
        wait_until(right, 'the tone of %.0f Hz on %s' % (expected_hz, sink))
    except AssertionError:
        raise AssertionError(problem[0]) from None


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


class ServedReceiver:
    """quendalctl serving the simulated board's band, in its own home and folder."""

    def __init__(self, quendalctl, folder, pulse_env):
        self.port = free_port()
        env = {**os.environ, **pulse_env, 'HOME': folder, 'XDG_CONFIG_HOME': folder + '/config',
               'XDG_DATA_HOME': folder + '/data', 'PULSE_SINK': 'receiver'}
        os.makedirs(folder + '/data/quendal-sdr')
        with open(folder + '/data/quendal-sdr/memories.csv', 'w') as memories:
            memories.write('name,dial_hz,mode,filter_width_hz,input,attenuator_db\n'
                           '%s,%d,AM,6000,,\n' % (QUIET_MEMORY[1], QUIET_MEMORY[0]))
        subprocess.run([quendalctl, 'web-password'], input=OPERATOR_PASSWORD + '\n', text=True,
                       env=env, check=True, capture_output=True)
        self.process = subprocess.Popen(
            [quendalctl, 'serve', '--adapter', 'sim', '--source', 'sim', '--listen', '0',
             '--web', str(self.port)],
            cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        expected = 'serving the web receiver on http://127.0.0.1:%d/' % self.port
        lines = []
        while True:
            line = self.process.stdout.readline()
            assert line, 'quendalctl ended: ' + ''.join(lines)
            lines.append(line)
            if line.strip() == expected:
                break
        self.url = 'http://127.0.0.1:%d/' % self.port

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=20)


def browser(folder, sink, pulse_env):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    for argument in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--autoplay-policy=no-user-gesture-required',
                     '--window-size=1000,700', '--user-data-dir=' + tempfile.mkdtemp(dir=folder)]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    env = {**os.environ, **pulse_env, 'PULSE_SINK': sink, 'HOME': folder}
    service = Service(shutil.which('chromedriver'), env=env)
    return webdriver.Chrome(service=service, options=options)


def page_state(driver):
    return driver.execute_script('return window.quendal')


def playing(driver):
    state = page_state(driver)
    return state and state['audio'] == 'running' and state['audioFrames'] > 10 and state['rows'] > 3


def open_page(driver, url):
    driver.get(url)
    wait_until(lambda: playing(driver), 'the page to play')


def case_deep_link(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        hz, tone = RADIO_QUENDAL
        open_page(driver, served.url + '?f=%d&m=am' % hz)
        state = page_state(driver)
        assert (state['f'], state['m']) == (hz, 'am'), state
        heard(pulse, 'one', tone)
        # The address follows the tuning: a step by key moves it.
        driver.find_element('tag name', 'body').send_keys('\ue014')  # the right arrow
        wait_until(lambda: page_state(driver)['f'] == hz + 1000, 'a key to step 1 kHz')
        wait_until(lambda: driver.current_url.endswith('?f=%d&m=am' % (hz + 1000)),
                   'the address to follow the tuning')
    finally:
        driver.quit()


def case_two_listeners(served, pulse, folder):
    first = browser(folder, 'one', pulse.env)
    second = browser(folder, 'two', pulse.env)
    try:
        open_page(first, served.url + '?f=%d&m=am' % RADIO_QUENDAL[0])
        open_page(second, served.url + '?f=%d&m=am' % COASTAL_AM[0])
        heard(pulse, 'one', RADIO_QUENDAL[1], other_hz=COASTAL_AM[1])
        heard(pulse, 'two', COASTAL_AM[1], other_hz=RADIO_QUENDAL[1])
        # Each page marks where the other listens.
        wait_until(lambda: any(w['f'] == COASTAL_AM[0] for w in page_state(first)['where']),
                   'the first page to mark where the second listens')
    finally:
        first.quit()
        second.quit()


def canvas_x(driver, hz):
    """Where `hz` lies on the band's canvas, in CSS pixels from its left edge."""
    return driver.execute_script(
        'const c = document.getElementById("band"), q = window.quendal;'
        'return (arguments[0] - q.viewLow) / q.viewSpan * c.clientWidth;', hz)


def case_click_retunes(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        open_page(driver, served.url + '?f=%d&m=am' % RADIO_QUENDAL[0])
        canvas = driver.find_element('id', 'band')
        hz, tone = COASTAL_AM
        x = canvas_x(driver, hz)
        ActionChains(driver).move_to_element_with_offset(
            canvas, int(round(x - canvas.size['width'] / 2)), 0).click().perform()
        pixel_hz = page_state(driver)['rate'] / canvas.size['width']
        wait_until(lambda: abs(page_state(driver)['f'] - hz) <= pixel_hz,
                   'the click to retune to %d Hz' % hz)
        heard(pulse, 'one', tone, other_hz=RADIO_QUENDAL[1])
    finally:
        driver.quit()


def waterfall_brightness(driver):
    """The waterfall's brightness (r + g + b) a few rows down, column by column."""
    return driver.execute_script(
        'const c = document.getElementById("band"), x = c.getContext("2d");'
        'const y = Math.round(c.height * 0.3) + 18 + 10;'
        'const d = x.getImageData(0, y, c.width, 1).data, out = [];'
        'for (let i = 0; i < c.width; i++) out.push(d[4 * i] + d[4 * i + 1] + d[4 * i + 2]);'
        'return out;')


def assert_drawn(driver, frequencies):
    brightness = waterfall_brightness(driver)
    typical = sorted(brightness)[len(brightness) // 2]
    width = driver.execute_script('return document.getElementById("band").width')
    client = driver.execute_script('return document.getElementById("band").clientWidth')
    for hz in frequencies:
        x = int(round(canvas_x(driver, hz) * width / client))
        near = max(brightness[max(0, x - 2):x + 3])
        assert near > typical + 60, 'no station drawn at %d Hz (%d against %d)' % (
            hz, near, typical)


def case_canvas(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        open_page(driver, served.url)
        wait_until(lambda: page_state(driver)['rows'] > 40, 'the waterfall to fill')
        assert_drawn(driver, (RADIO_QUENDAL[0], COASTAL_AM[0], HARBOUR_RADIO))
        # The band plan's name for the stretch the stations are in, on its strip.
        hz = RADIO_QUENDAL[0]
        names = [name for low, high, name, kind in page_state(driver)['labels']
                 if kind == 'band' and low <= hz <= high]
        assert '49 m' in names, page_state(driver)['labels']
        strip = driver.execute_script(
            'const c = document.getElementById("band");'
            'const d = c.getContext("2d").getImageData(arguments[0], 3, 1, 1).data;'
            'return d[0] + d[1] + d[2];',
            int(round(canvas_x(driver, hz) * driver.execute_script(
                'return document.getElementById("band").width') / driver.execute_script(
                'return document.getElementById("band").clientWidth'))))
        assert strip > 0x0b + 0x0f + 0x16 + 60, 'no band plan strip at %d Hz (%d)' % (hz, strip)
        # The window's memory, its mark below the strip.
        hz, name = QUIET_MEMORY
        labels = page_state(driver)['labels']
        assert [hz, hz, name, 'memory'] in labels, labels
        mark = driver.execute_script(
            'const c = document.getElementById("band"), q = window.quendal;'
            'const x = Math.round((arguments[0] - q.viewLow) / q.viewSpan * c.width);'
            'return Array.from(c.getContext("2d").getImageData(x, 17, 1, 1).data.slice(0, 3));',
            hz)
        assert mark == [0x9b, 0xe7, 0xa0], 'no memory\'s mark at %d Hz (%s)' % (hz, mark)
    finally:
        driver.quit()


def case_zoom_and_passband(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        hz = RADIO_QUENDAL[0]
        open_page(driver, served.url + '?f=%d&m=am' % hz)
        rate = page_state(driver)['rate']
        # Zoomed in three times: an eighth of the band about the listener's frequency,
        # its axis in finer steps, the station drawn where the axis says.
        for zoom in (2, 4, 8):
            driver.find_element('id', 'zoom-in').click()
            wait_until(lambda: page_state(driver)['zoom'] == zoom, 'the zoom to reach %d' % zoom)
        state = page_state(driver)
        assert abs(state['viewSpan'] - rate / 8) < 1, state
        assert state['viewLow'] < hz < state['viewLow'] + state['viewSpan'], state
        axis = state['axis']
        assert len(axis) >= 3 and axis[1] - axis[0] <= 5000, axis
        assert all(state['viewLow'] <= a <= state['viewLow'] + state['viewSpan'] for a in axis)
        rows = state['rows']
        wait_until(lambda: page_state(driver)['rows'] > rows + 40, 'the zoomed waterfall to fill')
        assert_drawn(driver, (hz,))

        # The passband's upper edge dragged to the right widens the filter.
        canvas = driver.find_element('id', 'band')
        width = state['w']
        edge = canvas_x(driver, hz + width / 2)
        ActionChains(driver).move_to_element_with_offset(
            canvas, int(round(edge - canvas.size['width'] / 2)),
            int(12 - canvas.size['height'] / 2)).click_and_hold().move_by_offset(
                80, 0).release().perform()
        wait_until(lambda: page_state(driver)['w'] > width, 'the drag to widen the filter')
        assert page_state(driver)['f'] == hz, 'the edge\'s drag retuned the channel'

        # The squelch from the page, at the level typed, for this channel.
        level = driver.find_element('id', 'squelch-level')
        level.send_keys('\ue009a\ue000-80\ue004')  # over all it holds, then the tab key
        wait_until(lambda: page_state(driver)['sq'] and page_state(driver)['sqDb'] == -80,
                   'the squelch to be set')
    finally:
        driver.quit()


def touch(driver, kind, points):
    """Fingers on the page at `points` (CSS pixels of the viewport), as a touch screen's."""
    fingers = [{'x': x, 'y': y, 'id': i} for i, (x, y) in enumerate(points)]
    driver.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': fingers})


def two_fingers(driver, y, start, end, steps=8):
    """Two fingers down at `start` (their x), moved in steps to `end`, then lifted."""
    touch(driver, 'touchStart', [(x, y) for x in start])
    for step in range(1, steps + 1):
        touch(driver, 'touchMove', [(a + (b - a) * step / steps, y) for a, b in zip(start, end)])
    touch(driver, 'touchEnd', [])


def case_pinch_zoom(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        hz = RADIO_QUENDAL[0]
        open_page(driver, served.url + '?f=%d&m=am' % hz)
        box = driver.execute_script(
            'const r = document.getElementById("band").getBoundingClientRect();'
            'return {left: r.left, top: r.top, width: r.width, height: r.height};')
        y = box['top'] + 0.7 * box['height']  # on the waterfall

        def hz_under(x):
            return page_state(driver)['viewLow'] + (
                (x - box['left']) / box['width'] * page_state(driver)['viewSpan'])

        def stays(x, wanted_hz, zoom):
            """Why the view is not at `zoom` with `wanted_hz` under `x`, or None."""
            state = page_state(driver)
            tolerance = 2 * state['viewSpan'] / box['width']  # two pixels
            if state['zoom'] != zoom:
                return 'the zoom is %d, not %d' % (state['zoom'], zoom)
            if abs(hz_under(x) - wanted_hz) > tolerance:
                return '%.0f Hz under the fingers, not %.0f Hz' % (hz_under(x), wanted_hz)
            return None

        def settles(x, wanted_hz, zoom):
            problem = ['nothing shown']

            def right():
                problem[0] = stays(x, wanted_hz, zoom)
                return problem[0] is None
            try:
                wait_until(right, 'the view to settle')
            except AssertionError:
                raise AssertionError(problem[0]) from None

        # Spread about a point left of the middle, four times as far apart: zoom 4,
        # the frequency under the fingers' midpoint where it was.
        middle = box['left'] + 0.35 * box['width']
        pinched = hz_under(middle)
        two_fingers(driver, y, (middle - 30, middle + 30), (middle - 120, middle + 120))
        settles(middle, pinched, 4)
        # Dragged with two fingers: the band goes with them, the zoom stays.
        two_fingers(driver, y, (middle - 60, middle + 60), (middle + 90, middle + 210))
        settles(middle + 150, pinched, 4)
        # Pinched together: the whole band again.
        two_fingers(driver, y, (middle - 150, middle + 150), (middle - 20, middle + 20))
        wait_until(lambda: page_state(driver)['zoom'] == 1, 'the pinch to zoom out')
        assert page_state(driver)['f'] == hz, 'a pinch retuned the channel'
    finally:
        driver.quit()


def frame_waits(driver, seconds):
    """How long each audio frame's last sample waited to be played, sampled for `seconds`."""
    waits = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        waits.append(page_state(driver)['frameWait'])
        time.sleep(0.05)
    return sorted(waits)


def case_catch_up(served, pulse, folder):
    driver = browser(folder, 'one', pulse.env)
    try:
        hz, tone = RADIO_QUENDAL
        open_page(driver, served.url + '?f=%d&m=am' % hz)
        steady = frame_waits(driver, 2)[-1]
        cushion = page_state(driver)['cushion']
        # The page stalls for a second (its thread busy): the frames pile up and then
        # come at once. Played as they came, they would stay queued as delay for good.
        before = page_state(driver)['catchUps']
        driver.execute_script('const t = performance.now(); while (performance.now() - t < 1000) {}')
        wait_until(lambda: page_state(driver)['catchUps'] > before, 'the page to catch up')
        time.sleep(1.5)
        # As before the stall, but for the cushion the underrun grew.
        grown = page_state(driver)['cushion'] - cushion
        after = frame_waits(driver, 2)[-1]
        assert after < steady + grown + 0.04, (
            'frames wait %.0f ms after the stall, %.0f ms before (the cushion grew %.0f ms)' % (
                1000 * after, 1000 * steady, 1000 * grown))
        heard(pulse, 'one', tone)
    finally:
        driver.quit()


def case_operator_retune(served, pulse, folder):
    listening = browser(folder, 'one', pulse.env)
    operating = browser(folder, 'two', pulse.env)
    try:
        open_page(listening, served.url + '?f=%d&m=am' % RADIO_QUENDAL[0])
        open_page(operating, served.url)
        centre = page_state(listening)['centre']
        operating.find_element('css selector', '#operator summary').click()
        operating.find_element('id', 'password').send_keys(OPERATOR_PASSWORD)
        operating.find_element('id', 'login-button').click()
        wait_until(lambda: page_state(operating)['operator'], 'the operator to be let in')
        entry = operating.find_element('id', 'board-frequency')
        entry.clear()
        entry.send_keys('6100\n')
        notice = listening.find_element('id', 'notice')
        wait_until(lambda: 'The band has moved' in notice.text, 'the listener to be told')
        assert page_state(listening)['centre'] != centre
        # The listener's station lies inside the new band: it still plays.
        assert page_state(listening)['f'] == RADIO_QUENDAL[0]
        heard(pulse, 'one', RADIO_QUENDAL[1])
    finally:
        listening.quit()
        operating.quit()


def main():
    quendalctl, case = sys.argv[1], sys.argv[2]
    cases = {'deep_link': case_deep_link, 'two_listeners': case_two_listeners,
             'click_retunes': case_click_retunes, 'canvas': case_canvas,
             'operator_retune': case_operator_retune,
             'zoom_and_passband': case_zoom_and_passband, 'pinch_zoom': case_pinch_zoom,
             'catch_up': case_catch_up}
    folder = tempfile.mkdtemp(prefix='quendal-web-')
    pulse = served = None
    try:
        # The receiver's own loudspeaker plays into the first, the default sink.
        pulse = Pulse(folder + '/pulse-home', ['receiver', 'one', 'two'])
        served = ServedReceiver(quendalctl, folder, pulse.env)
        cases[case](served, pulse, folder)
    finally:
        if served:
            served.stop()
        if pulse:
            pulse.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(case + ': passed')


if __name__ == '__main__':
    main()
