#!/usr/bin/env python3
# The candidates of the server benchmark, all served by this one program on loopback: each
# behaviour has a port, and the candidates are that port on many 127.x addresses.
#   silent:   a listener whose backlog is full and never drains (connects hang)
#   refused:  nothing listens (written into the list only)
#   not-http: answers every connection with an SSH banner and closes
#   good:     a minimal HTTP proxy (absolute-URI GETs and POSTs, CONNECT)
# usage: candidates.py PORTFILE   (writes "silent refused nothttp good" ports, then serves)
import asyncio, socket, sys

def listener(backlog):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 0))
    s.listen(backlog)
    return s

async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except Exception:
        pass
    finally:
        writer.close()

async def not_http(reader, writer):
    writer.write(b"SSH-2.0-OpenSSH_9.2\r\n")
    await writer.drain()
    writer.close()

async def proxy(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
        line, _, rest = head.partition(b"\r\n")
        method, target, version = line.split(b" ", 2)
        if method == b"CONNECT":
            host, port = target.rsplit(b":", 1)
            r2, w2 = await asyncio.open_connection(host.decode(), int(port))
            writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            await writer.drain()
            await asyncio.gather(pipe(reader, w2), pipe(r2, writer))
            return
        url = target.split(b"://", 1)[1]
        hostport, _, path = url.partition(b"/")
        host, _, port = hostport.partition(b":")
        r2, w2 = await asyncio.open_connection(host.decode(), int(port or b"80"))
        headers = [h for h in rest.split(b"\r\n") if h and not h.lower().startswith(b"proxy-")]
        w2.write(method + b" /" + path + b" HTTP/1.0\r\n" + b"\r\n".join(headers) +
                 b"\r\nVia: 1.0 bench\r\nConnection: close\r\n\r\n")
        length = 0
        for h in headers:
            if h.lower().startswith(b"content-length:"):
                length = int(h.split(b":", 1)[1])
        if length:
            w2.write(await reader.readexactly(length))
        await w2.drain()
        await pipe(r2, writer)
    except Exception:
        writer.close()

async def main():
    silent = listener(0)  # a backlog of 0 fills at once; nobody accepts
    refused = listener(1)
    refused_port = refused.getsockname()[1]
    refused.close()
    nothttp = listener(4096)
    good = listener(4096)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(f"{silent.getsockname()[1]} {refused_port} {nothttp.getsockname()[1]} "
                f"{good.getsockname()[1]}\n")
    import os
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    s1 = await asyncio.start_server(not_http, sock=nothttp)
    s2 = await asyncio.start_server(proxy, sock=good)
    # Fill the silent listener's backlog so every later connect hangs.
    fillers = []
    for _ in range(4):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(("127.0.0.1", silent.getsockname()[1]))
        except BlockingIOError:
            pass
        fillers.append(c)
    await asyncio.gather(s1.serve_forever(), s2.serve_forever())

asyncio.run(main())
