#!/usr/bin/python3
"""The interpreted reference of the load benchmark: a minimal asynchronous
Python web service whose POST handler only echoes the members of the JSON
body it gets. This is what a team would otherwise run for the job, at its
leanest: FastAPI on uvicorn with uvloop and httptools (Debian packages).

    /usr/bin/python3 bench/load/echo_service.py PORT [CERTFILE KEYFILE]
"""
import sys

import uvicorn
from fastapi import FastAPI, Request

app = FastAPI()


@app.post("/{path:path}")
async def echo(path: str, request: Request):
    body = await request.json()
    return {key: value for key, value in body.items()}


@app.get("/{path:path}")
async def echo_get(path: str):
    return {"path": path}


if __name__ == "__main__":
    port = int(sys.argv[1])
    tls = {}
    if len(sys.argv) == 4:
        tls = {"ssl_certfile": sys.argv[2], "ssl_keyfile": sys.argv[3]}
    uvicorn.run(app, host="127.0.0.1", port=port, loop="uvloop", http="httptools",
                log_level="warning", access_log=False, **tls)
