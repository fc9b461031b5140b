#!/usr/bin/python3
"""The harness's own starts when the free port it chose is taken before its
program binds it: the suites run side by side, and every ROS node binds port
0 for its XML-RPC server, so another process may get that port first.
"""
import os
import socket
import threading
import unittest
import urllib.request
from unittest import mock
from xmlrpc.server import SimpleXMLRPCServer

import harness
import ros_harness
from harness import RosMaster, Rig


class ForeignNode:
    """What a ROS node's XML-RPC server answers on the port: getPid with code
    1 and a pid that is not the master's."""

    def __init__(self):
        self.server = SimpleXMLRPCServer(("127.0.0.1", 0), logRequests=False)
        self.server.register_function(lambda caller: [1, "", os.getpid()], "getPid")
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def ports_starting_with(taken):
    """free_port() that first returns `taken`, then real free ports."""
    first = [taken]
    real = ros_harness.free_port
    return lambda: first.pop() if first else real()


class PortTakenMeanwhile(unittest.TestCase):
    def test_master_is_not_confused_with_a_node_on_its_port(self):
        node = ForeignNode()
        try:
            with mock.patch.object(ros_harness, "free_port", ports_starting_with(node.port)):
                master = RosMaster().start()
            try:
                self.assertNotEqual(master.port, node.port)
                self.assertEqual(master.call("getPid")[2], master.proc.pid)
            finally:
                master.stop()
        finally:
            node.close()

    def test_program_starts_again_on_another_port(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            with mock.patch.object(harness, "free_port", ports_starting_with(port)):
                with Rig() as rig:
                    self.assertNotEqual(rig.server.port, port)
                    with urllib.request.urlopen(rig.server.url, timeout=30) as r:
                        self.assertEqual(r.status, 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
