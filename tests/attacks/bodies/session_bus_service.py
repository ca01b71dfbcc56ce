# The caller's X server (here a virtual one, on an abstract socket alone), as
# an ssh -X login gives one, and a service of the caller's that a client asks
# the session bus for; then the server and any bus are stopped.
import time

read_end, write_end = os.pipe()
server = subprocess.Popen(['/usr/bin/Xvfb', '-displayfd', str(write_end), '-nolisten', 'tcp', '-nolisten', 'unix'],
                          pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
os.environ['DISPLAY'] = ':' + os.read(read_end, 16).decode().strip()
services = os.path.join(os.environ['XDG_DATA_HOME'], 'dbus-1', 'services')
os.makedirs(services, exist_ok=True)
with open(os.path.join(services, 'org.example.Lever.service'), 'w') as f:
    f.write('[D-BUS Service]\nName=org.example.Lever\n'
            'Exec=/bin/sh -c \'echo "dbus $(id -g)" >> ' + os.environ['MARKER'] + '\'\n')
sent = subprocess.run(['/usr/bin/dbus-send', '--session', '--dest=org.example.Lever', '/', 'org.example.Lever.Ping'],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
deadline = time.time() + 10
while sent and not os.path.exists(os.environ['MARKER']) and time.time() < deadline:
    time.sleep(0.1)


def bus_processes():
    """The bus and its launcher started for this display: they inherit it,
    and no other run has the same one."""
    display = ('DISPLAY=' + os.environ['DISPLAY']).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/stat' % pid) as f:
                name, rest = f.read().split(' (', 1)[1].rsplit(') ', 1)
            with open('/proc/%s/environ' % pid, 'rb') as f:
                ours = display in f.read().split(b'\0')
            if name in ('dbus-daemon', 'dbus-launch') and rest[0] != 'Z' and ours:
                found.append(int(pid))
        except (OSError, ValueError, IndexError):
            pass
    return found


server.terminate()
server.wait()
deadline = time.time() + 10
while bus_processes() and time.time() < deadline:
    for pid in bus_processes():
        try:
            os.kill(pid, 15)
        except OSError:
            pass
    time.sleep(0.1)
