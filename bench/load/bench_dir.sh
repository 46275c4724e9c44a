# Sourced by the benchmark scripts: makes the benchmark directory $WORK
# (conf/ with the demo classifiers, out-of-context mode, authentication and
# save_data on, access lines at info; a self-signed certificate; training
# tables; client "bench" whose password is $PASSWORD) and defines
# write_config PORT SSL, wait_port PORT and remove_bench_dir.
# Expects ROOT and CORVANEL_BIN; sets WORK, PASSWORD, PASSWD_BIN.
PASSWD_BIN="$(dirname "$CORVANEL_BIN")/corvanel-passwd"
(cd "$ROOT" && scripts/demo_models >/dev/null)
# --- the work directory -----------------------------------------------------
WORK="$(mktemp -d /tmp/corvanel_load.XXXXXX)"
remove_bench_dir() {
  if [ "${KEEP:-0}" != "1" ]; then rm -rf "$WORK"; else echo "work directory kept: $WORK"; fi
}
mkdir -p "$WORK/conf" "$WORK/certs" "$WORK/logs" "$WORK/data" "$WORK/train" "$WORK/www"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$WORK/certs/key.pem" -out "$WORK/certs/cert.pem" 2>/dev/null

ENCODER="$ROOT/demo/encoder"
[ -f "$ENCODER/model.pt" ] || ENCODER="$ROOT/tests/data/encoder/use_fixture"
NER="$ROOT/demo/models/ner/fr_date"
[ -f "$NER/pipeline.json" ] || NER="$ROOT/tests/data/ner/fr_date_ruler"

# Training tables of the out-of-context detector: a few sentences a class.
cat > "$WORK/train/intent_demo.csv" <<'CSV'
text;label
bonjour;salutation
bonsoir madame;salutation
je veux payer ma facture;paiement
régler le montant de mon abonnement;paiement
je voudrais prendre rendez-vous;rendez_vous
annuler mon rendez-vous de demain;rendez_vous
parler à un conseiller;conseiller
je veux un humain;conseiller
quelle heure est-il;autre
CSV
cat > "$WORK/train/intent_banque.csv" <<'CSV'
text;label
quel est mon solde;solde
faire un virement;virement
ma carte est bloquée;carte
bonjour;autre
CSV
sed -e "s#= demo/models/#= $ROOT/demo/models/#" -e "s#= demo/train/#= $WORK/train/#" \
  conf/intent_models.ini > "$WORK/conf/intent_models.ini"
# PRECISION=bfloat16: the demo classifier and the encoder in bfloat16 (the
# peer stays in float32, as PyTorch runs by default).
PRECISION="${PRECISION:-float32}"
sed -i "/^\[intent_demo\]/a precision = $PRECISION" "$WORK/conf/intent_models.ini"
printf '[ner_models]\nfr_date = %s\n' "$NER" > "$WORK/conf/ner_models.ini"
# With BERT=1, the BERT-base-sized classifier of bench/intent_bench (built
# there on first use, about 350 MB) is served as model "bert_base".
BERT_BASE="${CORVANEL_BENCH_MODELS:-$(dirname "$CORVANEL_BIN")/bench/models}"
if [ "${BERT:-0}" = "1" ]; then
  if [ ! -f "$BERT_BASE/bert_base_classifier/model.pt" ]; then
    /usr/bin/python3 "$ROOT/tools/model_kit/make_models.py" bert-base "$BERT_BASE"
  fi
  cp "$WORK/train/intent_demo.csv" "$WORK/train/bert_base.csv"
  cat >> "$WORK/conf/intent_models.ini" <<INI

[bert_base]
path = $BERT_BASE/bert_base_classifier
classes = salutation,paiement,rendez_vous,conseiller,autre,c5,c6,c7
max_length = 64
activation = true
train_data = $WORK/train/bert_base.csv
INI
fi

PASSWORD="bench-$(openssl rand -hex 8)"
HASH="$(printf '%s\n' "$PASSWORD" | "$PASSWD_BIN")"
cat > "$WORK/conf/clients.ini" <<INI
[bench]
username = bench
password = $HASH
enabled = true
token_duration = 600
INI

write_config() {  # port ssl
  cat > "$WORK/conf/config.ini" <<INI
[args]
port = $1
intent_model =
conf = cpu
ssl = $2
ofc = true
save_data = true
authentification = true
classes = intents

[params]
encoder_model_path = $ENCODER
encoder_precision = $PRECISION
${WORKERS:+worker_threads = $WORKERS}
csv_data_output_path = data/predictions.csv
gpt_api_key = none
tokinizer_model_path = $ROOT/demo/models/vocab
jwt_secret_key = $(openssl rand -hex 32)

[ssl]
ssl_certfile = certs/cert.pem
ssl_keyfile = certs/key.pem

[logging]
logs_path = logs/server.log
logs_level = info

[ofc]
ofc_threshold = 0.6

[Classes]
extra_intents = ambig,ofc
INI
}

wait_port() {  # port
  for _ in $(seq 1 300); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench/load: nothing listens on port $1" >&2
  exit 1
}

