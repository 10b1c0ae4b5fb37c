// The alerting rules: a target Prometheus cannot scrape, a host that reads
// no table, an exporter that refused its web configuration, a textfile no
// longer written, a site whose series stopped.
{
  local c = self._config,
  // '5m' as a sentence says it: '5 minutes'.
  local spoken(d) =
    local n = std.parseInt(std.substr(d, 0, std.length(d) - 1));
    local unit = { s: 'second', m: 'minute', h: 'hour', d: 'day' }[d[std.length(d) - 1]];
    '%d %s%s' % [n, unit, if n == 1 then '' else 's'],
  // A host as the texts name it: its instance, and its site where the
  // series carry one (a fleet's agents add it), as instance names repeat
  // from site to site; a single Prometheus's series read as before.
  local host = '{{ $labels.instance }}{{ with $labels.%s }} at site {{ . }}{{ end }}' % c.siteLabel,
  local alert(name, expr, forTime, severity, summary, description) = {
    alert: name,
    expr: expr,
    'for': forTime,
    labels: { severity: severity },
    annotations: {
      summary: summary,
      description: description,
      runbook_url: '%s#%s' % [c.runbookURL, std.asciiLower(name)],
    },
  },

  prometheusAlerts+:: {
    groups+: [{
      name: 'whoson',
      rules: [
        alert(
          'WhosonTargetDown',
          'up{%(whosonSelector)s} == 0' % c,
          c.targetDownFor,
          'critical',
          'prometheus-whoson-exporter on %s is down' % host,
          "Prometheus has not scraped prometheus-whoson-exporter on %s for %s: the host, the exporter or the network to it is down, or it refuses Prometheus's credentials." % [host, spoken(c.targetDownFor)],
        ),
        alert(
          'WhosonTableDown',
          'whoson_up == 0',
          c.tableDownFor,
          'warning',
          'No online table read on %s' % host,
          "%s has found no online table it could read for %s: the FTP server is down, the table is not readable by the exporter, or the hidden-directory list cannot be read whole (see the exporter's log)." % [host, spoken(c.tableDownFor)],
        ),
        // The exporter keeps the configuration it last honoured, so nothing
        // else shows the refusal until the next start, which fails.
        alert(
          'WhosonConfigReloadFailed',
          'whoson_exporter_config_last_reload_successful == 0',
          c.configReloadFor,
          'warning',
          'prometheus-whoson-exporter on %s serves its last good config and will not start with the file as it is' % host,
          'prometheus-whoson-exporter on %s has refused its web configuration file for %s: it goes on serving the last one it could honour, and would not start with the file as it is, unless the change only weakens what is in force (a lower min_version, a header or basic auth dropped, a looser rate limit or client certificate check), which it takes at systemctl reload (SIGHUP) or a restart. Its log names the file, the key and the reason.' % [host, spoken(c.configReloadFor)],
        ),
        alert(
          'WhosonTextfileStale',
          'time() - node_textfile_mtime_seconds{%(textfileSelector)s, file=~"%(textfileFile)s"} > %(textfileStaleSeconds)d' % c,
          c.textfileStaleFor,
          'warning',
          'whoson.prom on %s is stale' % host,
          'The whoson.prom file that node_exporter serves on %s has not been written for over %s: the whoson-export-textfile timer or the cron line has stopped.' % [host, spoken(if c.textfileStaleSeconds % 60 == 0 then '%dm' % (c.textfileStaleSeconds / 60) else '%ds' % c.textfileStaleSeconds)],
        ),
        // A site's agent that stops sending leaves no up == 0 behind, only
        // silence: the site's host count, recorded, has no sample now but
        // had one within the window.
        alert(
          'WhosonSiteSilent',
          'max_over_time(site:whoson_hosts:count[%(siteSilentWindow)s]) unless site:whoson_hosts:count' % c,
          c.siteSilentFor,
          'critical',
          'No series from site {{ $labels.%s }}' % c.siteLabel,
          'No scrape of the exporters of site {{ $labels.%s }} has arrived for over %s, beyond the 5 minutes a series takes to go stale, though {{ $value }} of its hosts were scraped within %s: its agent is down or cannot reach the central store.' % [c.siteLabel, spoken(c.siteSilentFor), spoken(c.siteSilentWindow)],
        ),
      ],
    }],
  },
}
