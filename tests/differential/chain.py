#!/usr/bin/python3 -I
# The differential test's script, installed for both starts: its ids, the
# standard library an administrator's script uses, then each program of the
# chain given on its input, one JSON line each: [keys, argv].
import json, os, pty, select, signal, subprocess, sys, time
import ssl, urllib.request, hashlib, sqlite3, locale, gettext, tempfile, logging, curses, readline
print(os.getgid(), os.getegid(), flush=True)
ssl.create_default_context()
hashlib.sha256(b'').hexdigest()
sqlite3.connect(':memory:').execute('select 1')
try:
    locale.setlocale(locale.LC_ALL, '')
except locale.Error:
    pass
gettext.gettext('x')
time.tzset(); time.localtime()
tempfile.gettempdir()
logging.getLogger().warning('x')
try:
    curses.setupterm()
except curses.error:
    pass
try:
    urllib.request.urlopen('http://127.0.0.1:1/', timeout=2)
except OSError:
    pass

def on_terminal(argv, keys):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    deadline = time.time() + 20
    try:
        # Typed once the program has drawn something and paused, so that a
        # program which sets up its terminal first gets them after it did:
        # less drops what was typed before it started, and man starts it
        # only once its page is formatted, which under load takes seconds.
        # A NUL in the keys waits for the program to draw again (more reads
        # the command after its "!" only once it has shown the prompt).
        for part in keys.split('\0'):
            drawn = False
            while time.time() < deadline - 5:
                ready, _, _ = select.select([fd], [], [], 0.5 if drawn else 10)
                if not ready or not os.read(fd, 4096):
                    break
                drawn = True
            os.write(fd, part.encode())
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if ready and not os.read(fd, 4096):
                break
    except OSError:
        pass
    os.close(fd)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)

# With --own-environment, the example script's way: every program gets an
# environment of the script's own, Python children -I, and no terminal.
OWN = {'PATH': '/usr/bin:/bin', 'HOME': '/nonexistent', 'LANG': 'C.UTF-8'}
# Those that take the caller's home from the password file whatever HOME
# says get an option that names a file of the script's instead.
OWN_OPTIONS = {'sqlite3': ['-init', '/dev/null'], 'ssh': ['-F', '/dev/null'], 's-nail': ['-:/']}
own = sys.argv[1:] == ['--own-environment']
for line in sys.stdin:
    keys, argv = json.loads(line)
    start = time.time()
    if own and os.path.basename(argv[0]).startswith('python'):
        argv = [argv[0], '-I'] + argv[1:]
    if own:
        argv = argv[:1] + OWN_OPTIONS.get(os.path.basename(argv[0]), []) + argv[1:]
    if keys is not None and not keys.startswith('<') and not own:
        on_terminal(argv, keys)
    else:
        # Without a controlling terminal, so that nothing waits for one.
        try:
            subprocess.run(argv, input=None if own else (keys or '<')[1:], env=OWN if own else None,
                           stdin=subprocess.DEVNULL if own else None, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, text=True, timeout=20, start_new_session=True)
        except subprocess.TimeoutExpired:
            pass
    print('%.1f %s' % (time.time() - start, ' '.join(argv)), flush=True)
