#!/usr/bin/python3
"""Checks the packaging files without building or running a container
(neither is possible on the build machine): the Kubernetes manifests parse
as YAML and fit together, the systemd unit carries its hardening, the
Dockerfile builds on Debian 12 with scripts/setup.

Run from the repository root: /usr/bin/python3 packaging/check_manifests.py
Needs Debian's python3-yaml. Exit 0 when sound, 1 with one line per fault.
"""
import configparser
import pathlib
import sys

import yaml

ROOT = pathlib.Path(__file__).resolve().parent.parent
K8S = ROOT / "packaging" / "k8s"
CONF_FILES = {"config.ini", "clients.ini", "intent_models.ini", "ner_models.ini"}
SECRET_FILES = {"config.ini", "clients.ini"}  # they hold keys and password hashes
PROBES = {"livenessProbe": "/health/live", "readinessProbe": "/health/ready"}
UNIT_SETTINGS = {  # key: required value (None: any value)
    "User": None, "WorkingDirectory": None, "NoNewPrivileges": "yes",
    "ProtectSystem": "strict", "ReadWritePaths": None, "PrivateTmp": "yes",
    "ProtectHome": "yes", "ExecStart": None,
}
faults = []


def fault(where, what):
    faults.append(f"{where}: {what}")


def load_manifests():
    docs = []
    for path in sorted(K8S.glob("*.yaml")):
        try:
            for doc in yaml.safe_load_all(path.read_text(encoding="utf-8")):
                if doc is None:
                    continue
                for key in ("apiVersion", "kind"):
                    if key not in doc:
                        fault(path.name, f"no {key}")
                if not doc.get("metadata", {}).get("name"):
                    fault(path.name, "no metadata.name")
                docs.append((path.name, doc))
        except yaml.YAMLError as error:
            fault(path.name, f"not YAML: {error}")
    return docs


def of_kind(docs, kind):
    return [(name, doc) for name, doc in docs if doc.get("kind") == kind]


def check_deployment(docs):
    deployments = of_kind(docs, "Deployment")
    if len(deployments) != 1:
        fault("k8s", f"expected one Deployment, found {len(deployments)}")
        return None
    where, deployment = deployments[0]
    spec = deployment["spec"]
    template = spec["template"]
    if spec["selector"]["matchLabels"].items() - template["metadata"]["labels"].items():
        fault(where, "selector does not match the pod labels")
    pod = template["spec"]
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    config_maps = {d["metadata"]["name"]: d for _, d in of_kind(docs, "ConfigMap")}
    secrets = {d["metadata"]["name"]: d for _, d in of_kind(docs, "Secret")}
    for container in pod.get("initContainers", []) + pod["containers"]:
        name = container["name"]
        for mount in container.get("volumeMounts", []):
            if mount["name"] not in volumes:
                fault(where, f"container {name} mounts unknown volume {mount['name']}")
        if not container.get("securityContext", {}).get("allowPrivilegeEscalation") is False:
            fault(where, f"container {name} may escalate privileges")
    main = pod["containers"][0]
    ports = {p.get("name"): p["containerPort"] for p in main.get("ports", [])}
    for probe, path in PROBES.items():
        get = main.get(probe, {}).get("httpGet", {})
        if get.get("path") != path:
            fault(where, f"{probe} must ask {path}, asks {get.get('path')}")
        if get.get("port") not in ports and get.get("port") not in ports.values():
            fault(where, f"{probe} port {get.get('port')} is no container port")
    # conf/ as the service reads it: every file, secrets from the Secret only.
    conf = volumes.get("conf", {}).get("projected", {}).get("sources", [])
    files = {}
    for source in conf:
        if "configMap" in source:
            data = config_maps.get(source["configMap"]["name"])
            if data is None:
                fault(where, f"unknown ConfigMap {source['configMap']['name']}")
                continue
            for key, text in data.get("data", {}).items():
                files[key] = ("ConfigMap", text)
        if "secret" in source:
            data = secrets.get(source["secret"]["name"])
            if data is None:
                fault(where, f"unknown Secret {source['secret']['name']}")
                continue
            for key, text in data.get("stringData", {}).items():
                files[key] = ("Secret", text)
    if set(files) != CONF_FILES:
        fault(where, f"conf volume holds {sorted(files)}, expected {sorted(CONF_FILES)}")
    for key in SECRET_FILES & set(files):
        if files[key][0] != "Secret":
            fault(where, f"{key} holds secrets but comes from a {files[key][0]}")
    return deployment, ports, files


def check_config_ini(files):
    if "config.ini" not in files:
        return
    config = configparser.ConfigParser(interpolation=None)
    config.read_string(files["config.ini"][1])
    params = config["params"]
    if not params.get("timezone"):
        fault("secret.yaml config.ini", "[params] timezone not set (containers run on UTC)")
    for section, key, directory in (("logging", "logs_path", "logs/"),
                                    ("params", "csv_data_output_path", "data/")):
        if not config[section].get(key, "").startswith(directory):
            fault("secret.yaml config.ini", f"[{section}] {key} must lie under the writable {directory}")


def check_service(docs, deployment, ports):
    services = of_kind(docs, "Service")
    if len(services) != 1:
        fault("k8s", f"expected one Service, found {len(services)}")
        return
    where, service = services[0]
    labels = deployment["spec"]["template"]["metadata"]["labels"]
    if service["spec"]["selector"].items() - labels.items():
        fault(where, "selector matches no pod of the Deployment")
    for port in service["spec"]["ports"]:
        if port["targetPort"] not in ports and port["targetPort"] not in ports.values():
            fault(where, f"targetPort {port['targetPort']} is no container port")


def check_unit():
    path = ROOT / "packaging" / "corvanel.service"
    unit = configparser.ConfigParser(strict=False, interpolation=None)
    unit.optionxform = str
    unit.read_string(path.read_text(encoding="utf-8"))
    service = unit["Service"]
    for key, value in UNIT_SETTINGS.items():
        if key not in service:
            fault(path.name, f"[Service] {key} missing")
        elif value is not None and service[key] != value:
            fault(path.name, f"[Service] {key} is {service[key]}, expected {value}")


def check_dockerfile():
    path = ROOT / "packaging" / "Dockerfile"
    text = path.read_text(encoding="utf-8")
    lines = [line.split() for line in text.splitlines() if line.startswith("FROM ")]
    if not lines or any(not l[1].startswith("debian:bookworm") for l in lines):
        fault(path.name, "every stage must start FROM debian:bookworm")
    for needed in ("scripts/setup", "cmake --build", "USER ", "ENTRYPOINT"):
        if needed not in text:
            fault(path.name, f"no {needed.strip()}")


def main():
    docs = load_manifests()
    found = check_deployment(docs)
    if found:
        deployment, ports, files = found
        check_config_ini(files)
        check_service(docs, deployment, ports)
    check_unit()
    check_dockerfile()
    for line in faults:
        print(line)
    print("packaging: OK" if not faults else f"packaging: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
